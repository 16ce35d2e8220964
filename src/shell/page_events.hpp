#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace quillfrost_hub::shell::webkitgtk {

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

    explicit PageEvents(Deliver deliver, std::chrono::milliseconds spacing = default_spacing);
    ~PageEvents();
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    // Callable from any thread, the main thread included.
    void add(const std::string& event, const std::string& payload_json);

    // Delivers the waiting events now; on the main thread only. A command's answer goes to the
    // page after this, so that the page hears of an install's last events before its result.
    void deliver_waiting();

private:
    void schedule_delivery();

    Deliver m_deliver;
    std::chrono::milliseconds m_spacing;
    std::mutex m_mutex;
    std::string m_pending;
    bool m_delivery_posted { false };
    // Main thread only.
    std::chrono::steady_clock::time_point m_last_delivery {};
    unsigned m_timer { 0 };
};

}
