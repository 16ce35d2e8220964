#include "gnustep/run_loop_main_queue.hpp"

#include "gnustep/gnustep_messages.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// GNUstep's run loop modes: the same names as Apple's constants, exported as C symbols.
extern "C" {
extern id const NSDefaultRunLoopMode;
extern id const NSModalPanelRunLoopMode;
extern id const NSEventTrackingRunLoopMode;
}

namespace quillfrost_hub::testing::gnustep {

namespace {

// GNUstep's run loop watches a descriptor: one type of its RunLoopEventType.
constexpr int run_loop_event_readable = 0; // ET_RDESC

// The pipe other threads wake the main run loop through: a byte written, without a message to
// GNUstep from a thread it did not start.
int wake_pipe[2] { -1, -1 };

// The object the run loop calls: it serves what waits when the pipe is readable, and from its timer.
id performer()
{
    static id made = [] {
        Class performer_class = objc_allocateClassPair(objc_getClass("NSObject"), "QuillfrostTestMainQueuePerformer", 0);
        class_addMethod(performer_class, sel_registerName("receivedEvent:type:extra:forMode:"),
            reinterpret_cast<IMP>(reinterpret_cast<shell::cocoa::AnyFunction>(+[](id, SEL, void*, int, void*, id) {
                char drained[64];
                while (read(wake_pipe[0], drained, sizeof drained) > 0) { }
                RunLoopMainQueue::instance().serve();
            })),
            "v@:^vi^v@");
        objc_registerClassPair(performer_class);
        return message<id>(message<id>(reinterpret_cast<id>(performer_class), "alloc"), "init");
    }();
    return made;
}

id served_modes()
{
    static id modes = [] {
        id listed[] = { NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode };
        return message<id>(message<id, const id*, unsigned long>("NSArray", "arrayWithObjects:count:", listed, 3ul), "retain");
    }();
    return modes;
}

}

RunLoopMainQueue& RunLoopMainQueue::instance()
{
    // Never destroyed: what it abandoned stays reachable to the end of the process.
    static auto* queue = new RunLoopMainQueue;
    // Made on the main thread at the program's start, before any other thread can post.
    static bool ready = [] {
        Pool pool;
        if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            std::abort();
        id run_loop = message<id>("NSRunLoop", "mainRunLoop");
        id modes = served_modes();
        for (unsigned long index = 0; index < message<unsigned long>(modes, "count"); ++index)
            message<void, void*, int, id, id>(run_loop,
                "addEvent:type:watcher:forMode:", reinterpret_cast<void*>(static_cast<intptr_t>(wake_pipe[0])),
                run_loop_event_readable, performer(), message<id, unsigned long>(modes, "objectAtIndex:", index));
        return true;
    }();
    // The clock that wakes the run loop when delayed work is due, without GNUstep's timers
    // (whose copies in the modes not run pile up).
    static bool clock_started = [] {
        std::thread([] { queue->keep_time(); }).detach();
        return true;
    }();
    (void)clock_started;
    (void)ready;
    return *queue;
}

bool RunLoopMainQueue::is_main_thread()
{
    return syscall(SYS_gettid) == getpid();
}

bool RunLoopMainQueue::serving() const
{
    std::lock_guard lock(m_mutex);
    return m_serving && is_main_thread();
}

void RunLoopMainQueue::post(void* context, void (*function)(void*))
{
    {
        std::lock_guard lock(m_mutex);
        m_now.push_back({ context, function, nullptr });
    }
    wake();
}

void RunLoopMainQueue::post_after(std::chrono::nanoseconds delay, void* context, void (*function)(void*))
{
    {
        std::lock_guard lock(m_mutex);
        m_later.emplace(std::chrono::steady_clock::now() + delay, Work { context, function, nullptr });
    }
    m_later_changed.notify_all();
}

void RunLoopMainQueue::post_and_wait(void* context, void (*function)(void*))
{
    bool done = false;
    {
        std::lock_guard lock(m_mutex);
        m_now.push_back({ context, function, &done });
    }
    wake();
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return done; });
}

void RunLoopMainQueue::wake()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_wake_pending || m_deferring)
            return;
        m_wake_pending = true;
    }
    char byte = 1;
    (void)!write(wake_pipe[1], &byte, 1);
}

void RunLoopMainQueue::defer_new_work()
{
    std::lock_guard lock(m_mutex);
    m_deferring = true;
}

void RunLoopMainQueue::abandon_pending()
{
    std::lock_guard lock(m_mutex);
    m_deferring = false;
    m_abandoned.insert(m_abandoned.end(), m_now.begin(), m_now.end());
    m_now.clear();
    for (auto const& [due, work] : m_later)
        m_abandoned.push_back(work);
    m_later.clear();
}

void RunLoopMainQueue::serve()
{
    std::unique_lock lock(m_mutex);
    m_wake_pending = false;
    // What was posted before this turn; what it posts runs on a later one.
    auto waiting = m_deferring ? 0 : m_now.size();
    for (;;) {
        Work work {};
        if (waiting > 0 && !m_now.empty()) {
            --waiting;
            work = m_now.front();
            m_now.pop_front();
        } else if (!m_deferring && !m_later.empty() && m_later.begin()->first <= std::chrono::steady_clock::now()) {
            work = m_later.begin()->second;
            m_later.erase(m_later.begin());
        } else {
            break;
        }
        m_serving = true;
        lock.unlock();
        work.function(work.context);
        lock.lock();
        m_serving = false;
        if (work.done) {
            *work.done = true;
            m_done.notify_all();
        }
    }
}

void RunLoopMainQueue::keep_time()
{
    std::unique_lock lock(m_mutex);
    std::optional<std::chrono::steady_clock::time_point> woken_for;
    for (;;) {
        if (m_later.empty() || (woken_for && *woken_for >= m_later.begin()->first)) {
            m_later_changed.wait(lock);
            woken_for.reset();
            continue;
        }
        auto due = m_later.begin()->first;
        if (m_later_changed.wait_until(lock, due) == std::cv_status::no_timeout)
            continue;
        woken_for = due;
        lock.unlock();
        wake();
        lock.lock();
    }
}

}

// The runtime header's seam to the main thread and its queue, which the Mac's dispatch gives.
namespace quillfrost_hub::shell::cocoa {

using testing::gnustep::RunLoopMainQueue;

bool on_main_thread()
{
    return RunLoopMainQueue::is_main_thread();
}

void main_queue_async(void* context, void (*function)(void*))
{
    RunLoopMainQueue::instance().post(context, function);
}

void main_queue_sync(void* context, void (*function)(void*))
{
    RunLoopMainQueue::instance().post_and_wait(context, function);
}

void main_queue_after(std::chrono::nanoseconds delay, void* context, void (*function)(void*))
{
    RunLoopMainQueue::instance().post_after(delay, context, function);
}

}
