#pragma once

#include "shell/history_entries.hpp"
#include "shell/webkitgtk/gobject_ref.hpp"

#include <map>
#include <webkit/webkit.h>

namespace quillfrost_hub::shell::webkitgtk {

// Holds the history entries that the window's page secrets remember (HistoryEntries).
// Main thread only.
class PageHistory {
public:
    explicit PageHistory(PageSecrets& secrets);

    // A document was committed in the view: it is the page on screen now, with the secret it
    // was given.
    void page_committed(WebKitWebView* view);

private:
    HistoryEntries m_entries;
    std::map<const void*, GRef<WebKitBackForwardListItem>> m_items;
};

}
