#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace quillfrost_hub::shell::webkitgtk {

// Events on their way to the page. An install sends an event for every chunk it receives,
// thousands a second; events that arrive while the main thread is busy reach the page
// together, in order, in one script.
class PageEvents {
public:
    // Runs on the main thread with the scripts of every event added since the last delivery.
    using Deliver = std::function<void(const std::string& script)>;

    explicit PageEvents(Deliver deliver);

    // Callable from any thread, the main thread included.
    void add(const std::string& event, const std::string& payload_json);

private:
    void deliver_pending();

    Deliver m_deliver;
    std::mutex m_mutex;
    std::string m_pending;
    bool m_delivery_posted { false };
};

}
