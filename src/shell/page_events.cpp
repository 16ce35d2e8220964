#include "shell/page_events.hpp"

#include "shell/page_bridge.hpp"

#include <mutex>

namespace quillfrost_hub::shell {

struct PageEvents::State {
    State(Deliver deliver_events, MainQueue& queue, std::chrono::milliseconds delivery_spacing)
        : deliver(std::move(deliver_events))
        , main_queue(queue)
        , spacing(delivery_spacing)
    {
    }

    Deliver deliver;
    MainQueue& main_queue;
    std::chrono::milliseconds spacing;
    std::mutex mutex;
    std::string pending;
    bool delivery_posted { false };
    // Main thread only.
    std::chrono::steady_clock::time_point last_delivery {};
    // A main queue cannot take back what was posted to it, so a timer that a delivery made
    // needless is told by its number when it fires.
    bool timer_armed { false };
    unsigned long timer_number { 0 };
};

namespace {

void deliver_waiting_of(PageEvents::State& state)
{
    std::string script;
    {
        std::lock_guard lock(state.mutex);
        script.swap(state.pending);
        state.delivery_posted = false;
    }
    state.timer_armed = false;
    if (script.empty())
        return;
    state.last_delivery = std::chrono::steady_clock::now();
    state.deliver(script);
}

void schedule_delivery(const std::shared_ptr<PageEvents::State>& state)
{
    if (state->timer_armed)
        return;
    auto const due = state->last_delivery + state->spacing;
    auto const now = std::chrono::steady_clock::now();
    if (now >= due) {
        deliver_waiting_of(*state);
        return;
    }
    state->timer_armed = true;
    auto const number = ++state->timer_number;
    auto const wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    state->main_queue.post_after(wait, [weak = std::weak_ptr(state), number] {
        auto state = weak.lock();
        if (state && state->timer_armed && state->timer_number == number)
            deliver_waiting_of(*state);
    });
}

}

PageEvents::PageEvents(Deliver deliver, MainQueue& main_queue, std::chrono::milliseconds spacing)
    : m_state(std::make_shared<State>(std::move(deliver), main_queue, spacing))
{
}

void PageEvents::add(const std::string& event, const std::string& payload_json)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->pending += event_dispatch_script(event, payload_json);
        if (m_state->delivery_posted)
            return;
        m_state->delivery_posted = true;
    }
    // Posted after the lock is let go: on the main thread a post may run at once, and a
    // delivery takes the same lock.
    m_state->main_queue.post([weak = std::weak_ptr(m_state)] {
        if (auto state = weak.lock())
            schedule_delivery(state);
    });
}

void PageEvents::deliver_waiting()
{
    deliver_waiting_of(*m_state);
}

}
