#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillfrost_hub::testing::gnustep {

// The Mac's main dispatch queue as the backend reaches it under GNUstep, whose Debian build has
// no libdispatch: work posted from any thread runs on the main thread when GNUstep's main
// NSRunLoop serves a watcher woken through a pipe (GNUstep's addEvent:… for a descriptor), in
// the run loop's default, modal and event-tracking modes, as the main queue runs in the common
// modes. Work posted with a delay runs once its time has come, when a clock of its own wakes the
// run loop. Each piece runs alone, in the order posted; what one posts runs on a later turn.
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

    // What is still waiting never runs: the Mac's hub ends its process once the event loop has
    // returned, and the work posted for a shell that has gone with it must not run for the next.
    void abandon_pending();
    // Until then, work posted waits without waking the run loop: the test's way to have an
    // event handled before the queue's next turn.
    void defer_new_work();

    // Called by the performer on the main thread when woken.
    void serve();

private:
    RunLoopMainQueue() = default;

    struct Work {
        void* context;
        void (*function)(void*);
        bool* done;
    };

    void wake();
    // The clock's thread: wakes the run loop whenever the soonest delayed work falls due.
    void keep_time();

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Work> m_now;
    std::multimap<std::chrono::steady_clock::time_point, Work> m_later;
    std::vector<Work> m_abandoned;
    std::condition_variable m_later_changed;
    bool m_wake_pending { false };
    bool m_deferring { false };
    bool m_serving { false };
};

}
