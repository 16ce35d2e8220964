#pragma once

#include "sys/result.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace quillfrost_hub {

// Starts a thread for the given work; throws when it cannot (std::thread throws
// std::system_error). Tests pass one that fails on purpose, since a root test process cannot
// be denied a thread by resource limits.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

std::thread start_std_thread(std::function<void()> work);

// For a thread the work cannot go on without: when none can be had, throws
// Panic("failed to spawn thread: …"), which ends the task that asked for it.
std::thread start_thread_or_panic(std::function<void()> work, const ThreadStarter& start = start_std_thread);

// A thread that is waited for when it goes out of scope (std::jthread, which the Mac's C++
// library lacks, without the stop token), and whose work cannot end the process: an exception
// the work throws is kept and handed to whoever joins the thread, as an error. Dropped with
// the thread, it is lost, so work whose failure matters is joined by hand.
class JoiningThread {
public:
    // No thread: joining it succeeds at once.
    JoiningThread() = default;
    // Runs the work on a new thread; an error when no thread can be had.
    static Result<JoiningThread> start(std::function<void()> work);
    // Runs the work on a thread had from `start`; throws Panic as start_thread_or_panic does.
    static JoiningThread start_or_panic(std::function<void()> work, const ThreadStarter& start = start_std_thread);

    ~JoiningThread();
    JoiningThread(JoiningThread&&) noexcept = default;
    // Waits for the thread held so far before taking the other's.
    JoiningThread& operator=(JoiningThread&& other) noexcept;
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;

    bool joinable() const { return m_thread.joinable(); }
    // Waits for the work to end: an error saying what it threw, if it threw.
    Result<void> join();

private:
    // Throws what the starter throws when no thread can be had.
    static JoiningThread launch(std::function<void()> work, const ThreadStarter& start);

    std::thread m_thread;
    // Where the thread leaves the exception; it stays put when this object moves.
    std::unique_ptr<std::exception_ptr> m_failure;
};

}
