#include "sys/process/file_descriptor.hpp"

#include "sys/os_error.hpp"
#include "sys/platform_choice.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillfrost_hub {

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

std::mutex& descriptor_inheritance_lock()
{
    static std::mutex lock;
    return lock;
}

Result<Pipe> open_pipe()
{
    int ends[2];
#if QUILLFROST_LINUX_CALLS
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return make_error(os_description(errno));
    return Pipe { FileDescriptor(ends[0]), FileDescriptor(ends[1]) };
#else
    // macOS has no pipe2. A child started between pipe and fcntl would keep the ends for its
    // whole life and hold off the reader's end of file, so no child starts in between.
    std::lock_guard lock(descriptor_inheritance_lock());
    if (::pipe(ends) != 0)
        return make_error(os_description(errno));
    Pipe pipe { FileDescriptor(ends[0]), FileDescriptor(ends[1]) };
    for (int fd : ends) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
            return make_error(os_description(errno));
    }
    return pipe;
#endif
}

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return make_error(os_description(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

}
