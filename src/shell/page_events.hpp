#pragma once

#include "shell/main_queue.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quillfrost_hub::shell {

// Events on their way to the page. An install sends an event for every chunk it receives,
// a hundred or more a second, and a page that redraws for each event would draw a frame for
// nearly every one, taking the processor from the install. So deliveries are spaced: an event
// that follows the last delivery by at least the spacing goes at once, and events that come
// sooner wait until the spacing has passed, then arrive together, in order, in one script.
// None is dropped.
class PageEvents {
public:
    // Runs on the main thread with the scripts of every event added since the last delivery.
    using Deliver = std::function<void(const std::string& script)>;

    static constexpr std::chrono::milliseconds default_spacing { 100 };

    PageEvents(Deliver deliver, MainQueue& main_queue, std::chrono::milliseconds spacing = default_spacing);
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    // Callable from any thread, the main thread included.
    void add(const std::string& event, const std::string& payload_json);

    // Delivers the waiting events now; on the main thread only. A command's answer goes to the
    // page after this, so that the page hears of an install's last events before its result.
    void deliver_waiting();

    struct State;

private:
    // Shared with the work posted to the main queue, which holds it weakly: work that runs after
    // these events are gone finds nothing to do.
    std::shared_ptr<State> m_state;
};

}
