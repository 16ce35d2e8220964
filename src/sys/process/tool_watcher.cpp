#include "sys/process/tool_watcher.hpp"

#include "sys/os_error.hpp"
#include "sys/process/file_descriptor.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillfrost_hub {

namespace {

// One message to the watcher. A write of it is one write of fewer than PIPE_BUF bytes, which
// the system never interleaves with another thread's.
struct Record {
    int32_t pid;
    int32_t kind;
};

enum Kind : int32_t { Started = 1, StartedLeadingGroup = 2, Collected = 3 };

// The tools that can be running at once: far more than the hub's few command threads start. A
// tool past it is not listed; memory stays this much however long the hub runs.
constexpr size_t longest_list = 1024;

struct Listed {
    pid_t pid;
    bool leads_group;
};

// The watcher's list lives in memory that exists before the fork: the child may not allocate.
Listed watched[longest_list];

void list(size_t& count, pid_t pid, bool leads_group)
{
    for (size_t i = 0; i < count; ++i) {
        if (watched[i].pid == pid) {
            watched[i].leads_group = leads_group;
            return;
        }
    }
    if (count < longest_list)
        watched[count++] = { pid, leads_group };
}

void unlist(size_t& count, pid_t pid)
{
    for (size_t i = 0; i < count; ++i) {
        if (watched[i].pid == pid) {
            watched[i] = watched[--count];
            return;
        }
    }
}

// The watcher, after the fork: system calls only, on memory that was there before it. Reads
// until end of file (or a failure that is not an interruption), then kills what is listed.
[[noreturn]] void run_watcher(int input, int highest_descriptor)
{
    // A handler of the hub's would run on the hub's copied state, which the child may not touch.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction action { };
        if (::sigaction(signal_number, nullptr, &action) != 0)
            continue;
        if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
            action = {};
            action.sa_handler = SIG_DFL;
            ::sigaction(signal_number, &action, nullptr);
        }
    }
    // Its own group, so that a signal meant for the hub's group (an interrupt at the terminal)
    // leaves it to see the hub end.
    ::setpgid(0, 0);
    // Any other descriptor held here would outlive the hub: a tool's output pipe would never
    // reach its end, and another copy of the write end would hide the hub's own end.
    for (int fd = 0; fd <= highest_descriptor; ++fd) {
        if (fd != input)
            ::close(fd);
    }
    sigset_t no_signals;
    sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);

    size_t count = 0;
    unsigned char pending[sizeof(Record) * 64];
    size_t held = 0;
    while (true) {
        auto got = ::read(input, pending + held, sizeof pending - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += static_cast<size_t>(got);
        size_t used = 0;
        for (; held - used >= sizeof(Record); used += sizeof(Record)) {
            Record record;
            std::memcpy(&record, pending + used, sizeof record);
            if (record.kind == Collected)
                unlist(count, record.pid);
            else
                list(count, record.pid, record.kind == StartedLeadingGroup);
        }
        std::memmove(pending, pending + used, held - used);
        held -= used;
    }
    for (size_t i = 0; i < count; ++i) {
        if (watched[i].leads_group)
            ::kill(-watched[i].pid, SIGKILL);
        ::kill(watched[i].pid, SIGKILL);
    }
    ::_exit(0);
}

// The highest descriptor number the hub may hold, found before the fork.
int highest_descriptor()
{
    constexpr rlim_t most = 1 << 20;
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > most)
        return static_cast<int>(most) - 1;
    return static_cast<int>(limit.rlim_cur) - 1;
}

// A watcher ended from outside must not take the hub with it: SIGPIPE is held back for the
// write, and one that the write itself raised is taken before it is let through.
Result<void> write_without_broken_pipe_signal(int fd, const Record& record)
{
    sigset_t broken_pipe, previous;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &broken_pipe, &previous);
    sigset_t pending;
    sigpending(&pending);
    bool const already_pending = sigismember(&pending, SIGPIPE) == 1;
    auto written = write_all(fd, std::string_view(reinterpret_cast<const char*>(&record), sizeof record));
    if (!written && !already_pending) {
        sigpending(&pending);
        int taken = 0;
        if (sigismember(&pending, SIGPIPE) == 1)
            ::sigwait(&broken_pipe, &taken);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

class Watcher {
public:
    Result<void> prepare()
    {
        std::lock_guard lock(m_mutex);
        return start_unless_running();
    }

    Result<void> tell(const Record& record)
    {
        std::lock_guard lock(m_mutex);
        if (auto started = start_unless_running(); !started)
            return started;
        if (write_without_broken_pipe_signal(m_write.get(), record))
            return {};
        // The watcher is gone; the tools it listed are not known to a new one, this one is.
        m_write.reset();
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        if (auto started = start_unless_running(); !started)
            return started;
        return write_without_broken_pipe_signal(m_write.get(), record);
    }

    std::optional<pid_t> process()
    {
        std::lock_guard lock(m_mutex);
        if (!m_write.valid())
            return std::nullopt;
        return m_pid;
    }

private:
    Result<void> start_unless_running()
    {
        if (m_write.valid())
            return {};
        // Both ends are closed on exec, so no tool holds the write end and keeps the pipe open
        // after the hub has gone.
        auto pipe = open_pipe();
        if (!pipe)
            return pipe.error();
        int const highest = highest_descriptor();
        // No handler of the hub's may run in the child before it has reset them.
        sigset_t all_signals, previous;
        sigfillset(&all_signals);
        ::pthread_sigmask(SIG_SETMASK, &all_signals, &previous);
        pid_t const pid = ::fork();
        if (pid == 0)
            run_watcher(pipe->read_end.get(), highest);
        int const fork_error = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (pid < 0)
            return make_error(os_description(fork_error));
        // The hub does not wait for the watcher: it ends after the hub, and the system collects it.
        m_write = std::move(pipe->write_end);
        m_pid = pid;
        return {};
    }

    std::mutex m_mutex;
    FileDescriptor m_write;
    pid_t m_pid { 0 };
};

Watcher& watcher()
{
    static Watcher one;
    return one;
}

}

Result<void> prepare_tool_watcher()
{
    return watcher().prepare();
}

Result<void> watch_tool(pid_t pid, ToolGroup group)
{
    return watcher().tell({ static_cast<int32_t>(pid), group == ToolGroup::Leads ? StartedLeadingGroup : Started });
}

void forget_tool(pid_t pid)
{
    (void)watcher().tell({ static_cast<int32_t>(pid), Collected });
}

std::optional<pid_t> tool_watcher_process()
{
    return watcher().process();
}

}
