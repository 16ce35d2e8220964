#pragma once

#include "shell/page_secrets.hpp"
#include "shell/webkitgtk/gobject_ref.hpp"

#include <map>
#include <webkit/webkit.h>

namespace quillfrost_hub::shell::webkitgtk {

// Tells the window's page secrets which history entry each committed document belongs to.
// Entries are held while their secrets are remembered, so that an entry's address is never
// taken by a new one; entries gone from the back/forward list are let go with their secrets.
// Main thread only.
class PageHistory {
public:
    explicit PageHistory(PageSecrets& secrets);

    // A document was committed in the view: it is the page on screen now, with the secret it
    // was given.
    void page_committed(WebKitWebView* view);

private:
    void remember(WebKitBackForwardList* history, WebKitBackForwardListItem* current);

    PageSecrets& m_secrets;
    std::map<WebKitBackForwardListItem*, GRef<WebKitBackForwardListItem>> m_items;
    WebKitBackForwardListItem* m_last_committed_entry { nullptr };
};

}
