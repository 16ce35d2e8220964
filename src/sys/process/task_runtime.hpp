#pragma once

#include "sys/panic.hpp"
#include "sys/result.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillfrost_hub {

// Numbered tasks on threads of their own: commands block on HTTP and child processes, and
// are neither limited in number nor cancelled, so a thread per task is the plain fit.
class TaskRuntime {
public:
    TaskRuntime() = default;
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Starts the work as a new task and returns at once. When the work throws, on_panic gets
    // the task's description ("task 7 panicked with message \"…\"").
    uint64_t spawn(std::function<void()> work, std::function<void(const std::string&)> on_panic);

    // Runs blocking work as a task of its own and waits for its end: its value, or the
    // description of how it ended abnormally.
    template <typename T> Result<T> run_blocking(std::function<T()> work);

    // Blocks until no task of this runtime is running and their threads have ended (for the
    // runner and the tests): a process may then exit without a thread still winding down.
    void wait_until_idle();

    size_t running_tasks() const;

private:
    uint64_t next_task_number() { return ++m_last_task_number; }
    void task_started();
    void task_ended();
    void thread_finished(uint64_t task_number);
    void join_finished_threads();

    std::atomic<uint64_t> m_last_task_number { 0 };
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    size_t m_running { 0 };
    // Threads of spawned tasks, joined once they have finished, so none outlives the runtime.
    std::map<uint64_t, std::thread> m_threads;
    std::vector<uint64_t> m_finished_threads;
};

// "task N panicked with message \"…\"" for an exception that carries a message, "task N panicked" otherwise.
std::string describe_panic(uint64_t task_number, const std::exception_ptr& exception);

template <typename T> Result<T> TaskRuntime::run_blocking(std::function<T()> work)
{
    auto number = next_task_number();
    std::optional<T> value;
    std::exception_ptr failure;
    task_started();
    try {
        std::thread worker([&] {
            try {
                value.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        worker.join();
    } catch (...) {
        failure = std::current_exception();
    }
    task_ended();
    if (failure || !value)
        return make_error(describe_panic(number, failure));
    return std::move(*value);
}

}
