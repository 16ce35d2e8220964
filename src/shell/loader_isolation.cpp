#include "shell/loader_isolation.hpp"

#include "sys/http/url.hpp"

namespace quillfrost_hub::shell {

namespace {

bool is_loader_url(std::string_view url)
{
    return url_scheme(std::string(url)) == "loader";
}

// The web view hands back the URL as its own parser wrote it, which need not be the text the
// hub gave; both are compared as the URL parser writes them.
std::string comparable_url(const std::string& url)
{
    auto normalised = normalise_url(url);
    return normalised ? *normalised : url;
}

}

NavigationPolicy loader_navigation_policy(const NavigationRequest& request)
{
    if (!is_loader_url(request.url))
        return NavigationPolicy::Allow;
    if (request.target != NavigationTarget::MainFrame)
        return NavigationPolicy::Cancel;
    if (request.hubs_own)
        return NavigationPolicy::Allow;
    if (request.page_on_screen && is_loader_url(*request.page_on_screen))
        return NavigationPolicy::Allow;
    return NavigationPolicy::Cancel;
}

bool loader_request_admitted(std::string_view main_document_url)
{
    return is_loader_url(main_document_url);
}

SchemeRequester loader_requester(bool from_main_window, const std::optional<std::string>& page_on_screen)
{
    if (from_main_window && page_on_screen && is_loader_url(*page_on_screen))
        return SchemeRequester::SchemePageOfMainWindow;
    return SchemeRequester::Other;
}

void HubNavigationNote::note(const std::string& url)
{
    m_url = comparable_url(url);
}

bool HubNavigationNote::take(const std::string& url)
{
    if (!m_url || *m_url != comparable_url(url))
        return false;
    m_url.reset();
    return true;
}

}
