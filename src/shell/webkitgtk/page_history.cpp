/*
 * Works out, at each commit, whether the view's current history entry was seen before, and passes
 * entry and verdict to the page secrets. The check has to precede remember(), which adds the entry
 * to m_items and would make every entry look revisited.
 */
#include "shell/webkitgtk/page_history.hpp"

#include <set>

namespace quillfrost_hub::shell::webkitgtk {

PageHistory::PageHistory(PageSecrets& secrets)
    : m_secrets(secrets)
{
}

void PageHistory::page_committed(WebKitWebView* view)
{
    auto* history = webkit_web_view_get_back_forward_list(view);
    auto* entry = webkit_back_forward_list_get_current_item(history);
    // A history entry that had a page before, other than the one just shown, is one the
    // window went back or forward to.
    bool revisited = entry && entry != m_last_committed_entry && m_items.contains(entry);
    // Going from A to B and back makes A revisited; a commit that stays on A does not, since A is
    // also the last committed entry.
    m_secrets.commit(entry, revisited);
    m_last_committed_entry = entry;
    remember(history, entry);
}

void PageHistory::remember(WebKitBackForwardList* history, WebKitBackForwardListItem* current)
{
    std::set<WebKitBackForwardListItem*> live;
    if (current)
        live.insert(current);
    for (auto* list : { webkit_back_forward_list_get_back_list(history), webkit_back_forward_list_get_forward_list(history) }) {
        for (auto* node = list; node; node = node->next)
            live.insert(static_cast<WebKitBackForwardListItem*>(node->data));
        // Only the list nodes belong to the caller, not the items in them.
        g_list_free(list);
    }
    std::erase_if(m_items, [&](auto const& item) { return !live.contains(item.first); });
    if (current && !m_items.contains(current))
        m_items.emplace(current, GRef<WebKitBackForwardListItem>::retain(current));
    std::set<const void*> remembered;
    for (auto const& item : m_items)
        remembered.insert(item.first);
    m_secrets.keep_only(remembered);
}

}
