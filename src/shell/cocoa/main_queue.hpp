#pragma once

#include "shell/main_queue.hpp"

#include <functional>

namespace quillfrost_hub::shell::cocoa {

// AppKit and WebKit may only be touched on the main thread; everything other threads ask of
// the window goes through the main dispatch queue. Each function posted runs inside an
// autorelease pool of its own.
class CocoaMainQueue final : public MainQueue {
public:
    void post(std::function<void()> function) override;
    void post_after(std::chrono::milliseconds delay, std::function<void()> function) override;
};

CocoaMainQueue& cocoa_main_queue();

// Runs the function on the main thread and returns once it has run.
void run_on_main_thread_and_wait(const std::function<void()>& function);

}
