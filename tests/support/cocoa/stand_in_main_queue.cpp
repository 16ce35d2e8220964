/*
 * Runs the Cocoa backend's main-thread work on the thread that made the queue. The functions in
 * the last namespace forward to the one current queue, which keeps immediate work in m_now and
 * delayed work in m_later under one mutex. drain empties both on the main thread, and m_changed
 * wakes the threads blocked in post_and_wait or wait_for_work. A queue has to be made before the
 * first of these calls.
 */
#include "support/cocoa/stand_in_main_queue.hpp"

#include "shell/cocoa/objc_runtime.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace quillfrost_hub::testing::cocoa {

namespace {

StandInMainQueue* current_queue = nullptr;

}

StandInMainQueue::StandInMainQueue()
    : m_main_thread(std::this_thread::get_id())
{
    current_queue = this;
}

StandInMainQueue::~StandInMainQueue()
{
    // Drained while current_queue still points here: leftover work may post again through
    // current(), which aborts without a queue.
    drain();
    current_queue = nullptr;
}

StandInMainQueue& StandInMainQueue::current()
{
    if (!current_queue) {
        ADD_FAILURE() << "the Cocoa backend used the main queue while no test made one";
        std::abort();
    }
    return *current_queue;
}

bool StandInMainQueue::draining() const
{
    std::lock_guard lock(m_mutex);
    return m_draining;
}

void StandInMainQueue::drain()
{
    EXPECT_TRUE(is_main_thread()) << "the main queue was drained off the main thread";
    for (;;) {
        Work work {};
        {
            std::lock_guard lock(m_mutex);
            if (!m_now.empty()) {
                work = m_now.front();
                m_now.pop_front();
            } else if (!m_later.empty()) {
                // min_element picks the first of equal delays, so delays of 5, 1 and 5 ms run as
                // the second, the first, then the third posted.
                auto soonest = std::min_element(
                    m_later.begin(), m_later.end(), [](const Work& a, const Work& b) { return a.delay < b.delay; });
                work = *soonest;
                m_later.erase(soonest);
            } else {
                return;
            }
            m_draining = true;
        }
        // Called without the mutex, because the work may post more or ask draining(), which both
        // lock it.
        work.function(work.context);
        std::lock_guard lock(m_mutex);
        m_draining = false;
        // done points into the waiting thread's stack. Writing it and notifying under the mutex
        // keeps post_and_wait from returning before both have happened.
        if (work.done) {
            *work.done = true;
            m_changed.notify_all();
        }
    }
}

void StandInMainQueue::post(void* context, void (*function)(void*))
{
    std::lock_guard lock(m_mutex);
    m_now.push_back({ context, function, {}, nullptr });
    m_changed.notify_all();
}

void StandInMainQueue::post_after(std::chrono::nanoseconds delay, void* context, void (*function)(void*))
{
    std::lock_guard lock(m_mutex);
    m_later.push_back({ context, function, delay, nullptr });
    m_changed.notify_all();
}

void StandInMainQueue::post_and_wait(void* context, void (*function)(void*))
{
    // The main thread must not call this, as it would wait for a drain that only it can run.
    bool done = false;
    std::unique_lock lock(m_mutex);
    m_now.push_back({ context, function, {}, &done });
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return done; });
}

void StandInMainQueue::wait_for_work()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_now.empty() || !m_later.empty(); });
}

}

// The runtime header's seam to the main thread and its queue, which the Mac's dispatch gives.
namespace quillfrost_hub::shell::cocoa {

using testing::cocoa::StandInMainQueue;

bool on_main_thread()
{
    return StandInMainQueue::current().is_main_thread();
}

void main_queue_async(void* context, void (*function)(void*))
{
    StandInMainQueue::current().post(context, function);
}

void main_queue_sync(void* context, void (*function)(void*))
{
    StandInMainQueue::current().post_and_wait(context, function);
}

void main_queue_after(std::chrono::nanoseconds delay, void* context, void (*function)(void*))
{
    StandInMainQueue::current().post_after(delay, context, function);
}

}
