/*
 * Carries work from any thread to the one that runs GLib's default main context. Each function is
 * moved to the heap and passed as a raw pointer to run_posted, which calls and frees it, whether
 * it was posted at once or after a delay.
 */
#include "shell/webkitgtk/main_thread.hpp"

#include <condition_variable>
#include <glib.h>
#include <mutex>
#include <thread>

namespace quillfrost_hub::shell::webkitgtk {

namespace {

std::thread::id main_thread_id;

gboolean run_posted(gpointer data)
{
    auto* function = static_cast<std::function<void()>*>(data);
    (*function)();
    delete function;
    // Removing the source makes a timeout fire once; a second call would use the deleted function.
    return G_SOURCE_REMOVE;
}

class GlibMainQueue final : public MainQueue {
public:
    void post(std::function<void()> function) override { post_to_main_thread(std::move(function)); }

    void post_after(std::chrono::milliseconds delay, std::function<void()> function) override
    {
        g_timeout_add(static_cast<unsigned>(delay.count()), run_posted, new std::function<void()>(std::move(function)));
    }
};

}

MainQueue& main_queue()
{
    static GlibMainQueue queue;
    return queue;
}

void mark_main_thread()
{
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread()
{
    return std::this_thread::get_id() == main_thread_id;
}

void post_to_main_thread(std::function<void()> function)
{
    g_main_context_invoke(nullptr, run_posted, new std::function<void()>(std::move(function)));
}

void run_on_main_thread_and_wait(const std::function<void()>& function)
{
    if (on_main_thread()) {
        function();
        return;
    }
    std::mutex mutex;
    std::condition_variable done_condition;
    bool done = false;
    post_to_main_thread([&] {
        function();
        std::lock_guard lock(mutex);
        done = true;
        // Notified while the lock is held: the mutex and condition live on the waiting thread's
        // stack, and it could otherwise see `done`, return and destroy them before this call.
        done_condition.notify_all();
    });
    std::unique_lock lock(mutex);
    done_condition.wait(lock, [&] { return done; });
}

}
