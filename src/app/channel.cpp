/*
 * Keeps the hub page's address behind one atomic pointer that moves from null to a heap string at
 * most once, so readers copy it without a lock and the channel test follows from it.
 */
#include "app/channel.hpp"

#include "sys/http/url.hpp"

namespace quillfrost_hub {

RemoteUrl::~RemoteUrl()
{
    delete m_value.load();
}

void RemoteUrl::set_once(const std::string& url)
{
    auto* candidate = new std::string(url);
    const std::string* expected = nullptr;
    // Only an exchange from null succeeds. A later caller frees its own string, so a pointer
    // another thread has read stays valid until the destructor.
    if (!m_value.compare_exchange_strong(expected, candidate))
        delete candidate;
}

std::optional<std::string> RemoteUrl::get() const
{
    if (auto const* value = m_value.load())
        return *value;
    return std::nullopt;
}

std::string choose_remote_url(const Configuration& configuration)
{
    auto front_end = parse_url(configuration.front_end_url);
    if (front_end)
        return front_end->text;
    return production_hub_url(configuration.build);
}

std::string remote_url_or_default(const RemoteUrl& remote_url, const BuildSettings& settings)
{
    return remote_url.get().value_or(production_hub_url(settings));
}

bool is_qa(const RemoteUrl& remote_url)
{
    auto url = remote_url.get();
    return url && url->find("qa.") != std::string::npos;
}

}
