#pragma once

#include "shell/main_queue.hpp"

#include <functional>

namespace quillfrost_hub::shell::webkitgtk {

// GTK and WebKit may only be touched on the thread that runs the main loop; everything that
// other threads ask of the window goes through these.
bool on_main_thread();
void post_to_main_thread(std::function<void()> function);
void run_on_main_thread_and_wait(const std::function<void()>& function);

// The main thread's queue: GLib's default main context.
MainQueue& main_queue();

// Records the calling thread as the main thread; called once before the main loop runs.
void mark_main_thread();

}
