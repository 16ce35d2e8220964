#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quillfrost_hub::testing::cocoa {

// The Mac's main thread and main dispatch queue, as the Cocoa backend reaches them on Linux:
// the thread that made the queue is the main thread, and work posted to the queue runs when
// the test (or the stand-in NSApplication's run) drains it there. Work posted with a delay
// runs once nothing else waits, in the order of its delay: no test waits on a clock.
class StandInMainQueue {
public:
    StandInMainQueue();
    ~StandInMainQueue();

    // Runs everything posted, and everything that posts, until nothing waits.
    void drain();
    bool draining() const;
    bool is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

    void post(void* context, void (*function)(void*));
    void post_after(std::chrono::nanoseconds delay, void* context, void (*function)(void*));
    // From another thread: waits until a drain on the main thread has run it.
    void post_and_wait(void* context, void (*function)(void*));
    // Blocks until something is posted (for a drain that waits on another thread).
    void wait_for_work();

    static StandInMainQueue& current();

private:
    struct Work {
        void* context;
        void (*function)(void*);
        std::chrono::nanoseconds delay;
        bool* done;
    };

    std::thread::id m_main_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Work> m_now;
    std::deque<Work> m_later;
    bool m_draining { false };
};

}
