#include "shell/webkitgtk/page_events.hpp"

#include "shell/webkitgtk/main_thread.hpp"
#include "shell/webkitgtk/page_bridge.hpp"

namespace quillfrost_hub::shell::webkitgtk {

PageEvents::PageEvents(Deliver deliver)
    : m_deliver(std::move(deliver))
{
}

void PageEvents::add(const std::string& event, const std::string& payload_json)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending += event_dispatch_script(event, payload_json);
        if (m_delivery_posted)
            return;
        m_delivery_posted = true;
    }
    // Posted after the lock is let go: on the main thread the delivery runs at once, and it
    // takes the same lock.
    post_to_main_thread([this] { deliver_pending(); });
}

void PageEvents::deliver_pending()
{
    std::string script;
    {
        std::lock_guard lock(m_mutex);
        script.swap(m_pending);
        m_delivery_posted = false;
    }
    if (!script.empty())
        m_deliver(script);
}

}
