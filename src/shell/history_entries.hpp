#pragma once

#include "shell/page_secrets.hpp"

#include <set>

namespace quillfrost_hub::shell {

// Tells the window's page secrets which history entry each committed document belongs to, and
// the backend which entries to hold: an entry is held while its secrets are remembered, so that
// its address is never taken by a new one, and let go with its secrets once it has left the
// back/forward list. Main thread only.
class HistoryEntries {
public:
    explicit HistoryEntries(PageSecrets& secrets);

    // A document was committed for the current entry (none when the web view has no list);
    // `live` holds the entries of the back/forward list now. Gives the entries to hold.
    const std::set<const void*>& page_committed(const void* current, std::set<const void*> live);

private:
    PageSecrets& m_secrets;
    std::set<const void*> m_remembered;
    const void* m_last_committed { nullptr };
};

}
