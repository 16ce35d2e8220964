#pragma once

#include <chrono>
#include <functional>

namespace quillfrost_hub::shell {

// The work queue of the thread that runs a backend's event loop, where the window and its web
// view may be touched. Each backend gives its own: GLib's main context, the Mac's main dispatch
// queue.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    // Runs the function on the main thread; callable from any thread.
    virtual void post(std::function<void()> function) = 0;
    // Runs the function on the main thread once the delay has passed; callable from any thread.
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> function) = 0;
};

}
