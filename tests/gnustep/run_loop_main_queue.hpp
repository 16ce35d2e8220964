#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace quillfrost_hub::testing::gnustep {

// The Mac's main dispatch queue as the backend reaches it under GNUstep, whose Debian build has
// no libdispatch: work posted from any thread runs on the main thread when GNUstep's main
// NSRunLoop serves a performer woken through performSelectorOnMainThread:… (its own pipe to the
// run loop), in the run loop's default, modal and event-tracking modes, as the main queue runs
// in the common modes. Work posted with a delay runs once its time has come, from a timer of the
// same run loop. Each piece runs alone, in the order posted.
class RunLoopMainQueue {
public:
    static RunLoopMainQueue& instance();

    static bool is_main_thread();
    // Running posted work now, on the main thread.
    bool serving() const;

    void post(void* context, void (*function)(void*));
    void post_after(std::chrono::nanoseconds delay, void* context, void (*function)(void*));
    // From another thread: waits until the main thread has run it.
    void post_and_wait(void* context, void (*function)(void*));

    // Called by the performer on the main thread: when woken, and from its timer.
    void serve();
    void serve_on_time();

private:
    RunLoopMainQueue() = default;

    struct Work {
        void* context;
        void (*function)(void*);
        bool* done;
    };

    void wake();
    void schedule_timer(std::chrono::steady_clock::time_point due);

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Work> m_now;
    std::multimap<std::chrono::steady_clock::time_point, Work> m_later;
    std::optional<std::chrono::steady_clock::time_point> m_timer_due;
    bool m_wake_pending { false };
    bool m_serving { false };
};

}
