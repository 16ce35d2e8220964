#include "shell/history_entries.hpp"

#include <algorithm>

namespace quillfrost_hub::shell {

HistoryEntries::HistoryEntries(PageSecrets& secrets)
    : m_secrets(secrets)
{
}

const std::set<const void*>& HistoryEntries::page_committed(const void* current, std::set<const void*> live)
{
    // An entry that had a page before, other than the one just shown, is one the window went
    // back or forward to.
    bool revisited = current && current != m_last_committed && m_remembered.contains(current);
    m_secrets.commit(current, revisited);
    m_last_committed = current;
    if (current) {
        live.insert(current);
        m_remembered.insert(current);
    }
    std::erase_if(m_remembered, [&](const void* entry) { return !live.contains(entry); });
    m_secrets.keep_only(m_remembered);
    return m_remembered;
}

}
