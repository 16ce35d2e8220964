#pragma once

#include <functional>

namespace quillfrost_hub::shell::webkitgtk {

// GTK and WebKit may only be touched on the thread that runs the main loop; everything that
// other threads ask of the window goes through these.
bool on_main_thread();
void post_to_main_thread(std::function<void()> function);
void run_on_main_thread_and_wait(const std::function<void()>& function);

// Records the calling thread as the main thread; called once before the main loop runs.
void mark_main_thread();

}
