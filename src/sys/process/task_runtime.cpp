#include "sys/process/task_runtime.hpp"

#include "sys/process/joining_thread.hpp"

#include <cstdio>
#include <system_error>

namespace quillfrost_hub {

namespace {

// The message written as a quoted string with backslash escapes, like a debug print of a text.
std::string quoted(const std::string& message)
{
    std::string text = "\"";
    for (unsigned char c : message) {
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escape[12];
                std::snprintf(escape, sizeof escape, "\\u{%x}", c);
                text += escape;
            } else {
                text += static_cast<char>(c);
            }
        }
    }
    return text + "\"";
}

}

std::string describe_panic(uint64_t task_number, const std::exception_ptr& exception)
{
    auto prefix = "task " + std::to_string(task_number) + " panicked";
    if (!exception)
        return prefix;
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        return prefix + " with message " + quoted(error.what());
    } catch (...) {
        return prefix;
    }
}

TaskRuntime::~TaskRuntime()
{
    wait_until_idle();
}

void TaskRuntime::task_started()
{
    std::lock_guard lock(m_mutex);
    ++m_running;
}

void TaskRuntime::task_ended()
{
    std::lock_guard lock(m_mutex);
    if (--m_running == 0)
        m_idle.notify_all();
}

void TaskRuntime::thread_finished(uint64_t task_number)
{
    std::lock_guard lock(m_mutex);
    m_finished_threads.push_back(task_number);
}

void TaskRuntime::join_finished_threads()
{
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto number : m_finished_threads) {
            if (auto thread = m_threads.find(number); thread != m_threads.end()) {
                finished.push_back(std::move(thread->second));
                m_threads.erase(thread);
            }
        }
        m_finished_threads.clear();
    }
    for (auto& thread : finished)
        thread.join();
}

uint64_t TaskRuntime::spawn(std::function<void()> work, std::function<void(const std::string&)> on_panic)
{
    auto number = next_task_number();
    task_started();
    auto report_failed_start = on_panic;
    auto body = [this, number, work = std::move(work), on_panic = std::move(on_panic)] {
        try {
            work();
        } catch (...) {
            if (on_panic)
                on_panic(describe_panic(number, std::current_exception()));
        }
        task_ended();
        thread_finished(number);
    };
    join_finished_threads();
    try {
        std::lock_guard lock(m_mutex);
        m_threads.emplace(number, start_thread_or_panic(std::move(body)));
    } catch (const Panic&) {
        task_ended();
        if (report_failed_start)
            report_failed_start(describe_panic(number, std::current_exception()));
    }
    return number;
}

void TaskRuntime::wait_until_idle()
{
    std::map<uint64_t, std::thread> threads;
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_running == 0; });
        threads.swap(m_threads);
        m_finished_threads.clear();
    }
    for (auto& [number, thread] : threads)
        thread.join();
}

size_t TaskRuntime::running_tasks() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

}
