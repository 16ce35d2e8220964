#include "shell/webkitgtk/page_history.hpp"

namespace quillfrost_hub::shell::webkitgtk {

PageHistory::PageHistory(PageSecrets& secrets)
    : m_entries(secrets)
{
}

void PageHistory::page_committed(WebKitWebView* view)
{
    auto* history = webkit_web_view_get_back_forward_list(view);
    auto* current = webkit_back_forward_list_get_current_item(history);
    std::set<const void*> live;
    for (auto* list : { webkit_back_forward_list_get_back_list(history), webkit_back_forward_list_get_forward_list(history) }) {
        for (auto* node = list; node; node = node->next)
            live.insert(node->data);
        g_list_free(list);
    }
    auto const& held = m_entries.page_committed(current, std::move(live));
    std::erase_if(m_items, [&](auto const& item) { return !held.contains(item.first); });
    if (current && !m_items.contains(current))
        m_items.emplace(current, GRef<WebKitBackForwardListItem>::retain(current));
}

}
