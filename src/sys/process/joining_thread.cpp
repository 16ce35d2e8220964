/*
 * Runs work on threads that their owner waits for, and turns what the work throws into an error
 * for whoever joins. Both ways of starting a JoiningThread go through launch, which wraps the work
 * so that an exception lands in a heap slot. The slot is read only once the thread has ended, so
 * it needs no lock.
 */
#include "sys/process/joining_thread.hpp"

#include "sys/panic.hpp"

#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace quillfrost_hub {

namespace {

std::string description(const std::exception_ptr& failure)
{
    // Rethrowing recovers the stored exception's type; bad_alloc comes before its base
    // std::exception, which would otherwise catch it.
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "ended abnormally";
    }
}

}

std::thread start_std_thread(std::function<void()> work)
{
    return std::thread(std::move(work));
}

std::thread start_thread_or_panic(std::function<void()> work, const ThreadStarter& start)
{
    try {
        return start(std::move(work));
    } catch (const std::system_error& error) {
        throw Panic("failed to spawn thread: " + error.code().message());
    }
}

JoiningThread JoiningThread::launch(std::function<void()> work, const ThreadStarter& start)
{
    JoiningThread thread;
    thread.m_failure = std::make_unique<std::exception_ptr>();
    thread.m_thread = start([work = std::move(work), failure = thread.m_failure.get()] {
        // Past this point an exception would end the whole process.
        try {
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
    });
    return thread;
}

JoiningThread JoiningThread::start_or_panic(std::function<void()> work, const ThreadStarter& start)
{
    // The reference to start need only last until launch returns, since launch itself calls this
    // lambda.
    return launch(
        std::move(work), [&start](std::function<void()> body) { return start_thread_or_panic(std::move(body), start); });
}

Result<JoiningThread> JoiningThread::start(std::function<void()> work)
{
    try {
        return launch(std::move(work), start_std_thread);
    } catch (const std::system_error& error) {
        return make_error("Failed to start a thread: " + error.code().message());
    } catch (const std::bad_alloc&) {
        return make_error("Failed to start a thread: out of memory");
    }
}

JoiningThread::~JoiningThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

JoiningThread& JoiningThread::operator=(JoiningThread&& other) noexcept
{
    // The old thread is joined first: assigning over a joinable std::thread calls std::terminate,
    // and its work may still write to the slot m_failure frees.
    if (this != &other) {
        if (m_thread.joinable())
            m_thread.join();
        m_thread = std::move(other.m_thread);
        m_failure = std::move(other.m_failure);
    }
    return *this;
}

Result<void> JoiningThread::join()
{
    // A default-built or moved-from object stops here, before its null m_failure is dereferenced;
    // so does a second join, which succeeds.
    if (!m_thread.joinable())
        return {};
    m_thread.join();
    auto failure = std::exchange(*m_failure, nullptr);
    if (!failure)
        return {};
    return make_error(description(failure));
}

}
