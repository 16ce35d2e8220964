#pragma once

#include "sys/result.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace quillfrost_hub {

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
    std::thread m_thread;
    // Where the thread leaves the exception; it stays put when this object moves.
    std::unique_ptr<std::exception_ptr> m_failure;
};

}
