#include "shell/webkitgtk/page_events.hpp"

#include "shell/webkitgtk/main_thread.hpp"
#include "shell/webkitgtk/page_bridge.hpp"

#include <glib.h>

namespace quillfrost_hub::shell::webkitgtk {

PageEvents::PageEvents(Deliver deliver, std::chrono::milliseconds spacing)
    : m_deliver(std::move(deliver))
    , m_spacing(spacing)
{
}

PageEvents::~PageEvents()
{
    if (m_timer != 0)
        g_source_remove(m_timer);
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
    // Posted after the lock is let go: on the main thread the post runs at once, and a
    // delivery takes the same lock.
    post_to_main_thread([this] { schedule_delivery(); });
}

void PageEvents::schedule_delivery()
{
    if (m_timer != 0)
        return;
    auto const due = m_last_delivery + m_spacing;
    auto const now = std::chrono::steady_clock::now();
    if (now >= due) {
        deliver_waiting();
        return;
    }
    auto const wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    m_timer = g_timeout_add(
        static_cast<unsigned>(wait.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<PageEvents*>(data);
            self->m_timer = 0;
            self->deliver_waiting();
            return G_SOURCE_REMOVE;
        },
        this);
}

void PageEvents::deliver_waiting()
{
    std::string script;
    {
        std::lock_guard lock(m_mutex);
        script.swap(m_pending);
        m_delivery_posted = false;
    }
    if (m_timer != 0) {
        g_source_remove(m_timer);
        m_timer = 0;
    }
    if (script.empty())
        return;
    m_last_delivery = std::chrono::steady_clock::now();
    m_deliver(script);
}

}
