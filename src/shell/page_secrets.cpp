#include "shell/page_secrets.hpp"

#include <algorithm>

namespace quillfrost_hub::shell {

namespace {

// Loads that start and never commit (a page following many links answered 204) must not grow
// the list without end; a document is given one of the last few.
constexpr size_t issued_kept = 8;

}

PageSecrets::PageSecrets(SecretSource fresh_secret)
    : m_fresh_secret(std::move(fresh_secret))
{
}

Result<std::string> PageSecrets::issue()
{
    auto secret = m_fresh_secret();
    if (!secret)
        return secret;
    std::lock_guard lock(m_mutex);
    m_installed.push_back(*secret);
    while (m_installed.size() > issued_kept)
        m_installed.pop_front();
    return secret;
}

void PageSecrets::commit(const void* history_entry, bool revisited)
{
    std::lock_guard lock(m_mutex);
    // The web content process takes the script changes in the order they were made, but the
    // document may have been made before the last ones reached it: it holds one of the secrets
    // installed since the oldest one the page it replaces may hold, which one shows only when it
    // posts.
    std::set<std::string> on_screen(m_installed.begin(), m_installed.end());
    if (revisited) {
        // A document restored from the back/forward cache holds the secret it had when it was
        // last shown; a document loaded afresh holds a new one. Which of the two it is does not
        // show from here, so both are accepted for this entry.
        if (auto remembered = m_by_history_entry.find(history_entry); remembered != m_by_history_entry.end())
            on_screen.insert(remembered->second.begin(), remembered->second.end());
    }
    m_on_screen = on_screen;
    m_on_screen_entry = history_entry;
    if (history_entry)
        m_by_history_entry[history_entry] = std::move(on_screen);
}

void PageSecrets::keep_only(const std::set<const void*>& live_history_entries)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_by_history_entry, [&](auto const& entry) { return !live_history_entries.contains(entry.first); });
}

bool PageSecrets::admit(const std::string& secret)
{
    std::lock_guard lock(m_mutex);
    if (secret.empty() || !m_on_screen.contains(secret))
        return false;
    if (m_on_screen.size() > 1) {
        m_on_screen = { secret };
        if (m_on_screen_entry)
            m_by_history_entry[m_on_screen_entry] = m_on_screen;
    }
    // A document that ran the bridge with this secret was made once its process had it: every
    // document made after it holds this one or a newer one (a fresh process gets the newest).
    if (auto installed = std::find(m_installed.begin(), m_installed.end(), secret); installed != m_installed.end())
        m_installed.erase(m_installed.begin(), installed);
    return true;
}

}
