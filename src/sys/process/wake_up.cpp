#include "sys/process/wake_up.hpp"

#include "sys/os_error.hpp"
#include "sys/platform_choice.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <thread>
#include <unistd.h>

#if QUILLFROST_LINUX_CALLS
#include <sys/eventfd.h>
#include <sys/syscall.h>
#endif

namespace quillfrost_hub {

Result<WakeUp> WakeUp::open()
{
#if QUILLFROST_LINUX_CALLS
    FileDescriptor event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!event.valid())
        return make_error(os_description(errno));
    // An event counter is read and written through the one descriptor.
    return WakeUp(std::move(event), FileDescriptor());
#else
    // A pipe nobody reads: one byte makes it readable for good. The write end never blocks,
    // so a second signal cannot hang on a full pipe.
    auto pipe = open_pipe();
    if (!pipe)
        return pipe.error();
    if (::fcntl(pipe->write_end.get(), F_SETFL, O_NONBLOCK) != 0)
        return make_error(os_description(errno));
    return WakeUp(std::move(pipe->read_end), std::move(pipe->write_end));
#endif
}

void WakeUp::signal()
{
#if QUILLFROST_LINUX_CALLS
    uint64_t one = 1;
    (void)!::write(m_read.get(), &one, sizeof one);
#else
    char one = 1;
    (void)!::write(m_write.get(), &one, sizeof one);
#endif
}

#if QUILLFROST_LINUX_CALLS
// A kernel older than 5.3 has no pidfd; the watch then only sleeps.
ChildEndWatch::ChildEndWatch(pid_t pid)
    : m_process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))
{
}
#else
// POSIX has no descriptor for a child's end: a handler for SIGCHLD would be the hub's one
// disposition for every child, also the ones others wait for. The watch sleeps, and the
// caller's waitpid sees the end after at most one pause.
ChildEndWatch::ChildEndWatch(pid_t) { }
#endif

void ChildEndWatch::pause(std::chrono::milliseconds longest)
{
    if (m_process.valid()) {
        // The descriptor wakes the poll when the child ends, so the whole pause may be waited.
        pollfd fd { m_process.get(), POLLIN, 0 };
        (void)::poll(&fd, 1, static_cast<int>(std::min<int64_t>(longest.count(), std::numeric_limits<int>::max())));
        return;
    }
    // Without one, the end is seen only after a pause: a short one keeps that late by little.
    constexpr auto poll_interval = std::chrono::milliseconds(50);
    std::this_thread::sleep_for(std::min(longest, poll_interval));
}

}
