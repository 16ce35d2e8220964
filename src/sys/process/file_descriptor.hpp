#pragma once

#include "sys/result.hpp"

#include <mutex>
#include <string_view>

namespace quillfrost_hub {

// An open file descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd { -1 };
};

struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

// A pipe whose two ends are closed in every program the hub starts, so that a child never
// holds another child's pipe open. Fails with the operating system's description.
Result<Pipe> open_pipe();

// Held while a descriptor is made that is marked close-on-exec only in a second step, and
// while the spawner starts a child, so that no child the hub starts inherits a descriptor in
// between. Where the system makes descriptors closed on exec in one step, nothing takes it.
std::mutex& descriptor_inheritance_lock();

// Writes every byte, going on after a short write or an interrupted call. Fails with the
// operating system's description.
Result<void> write_all(int fd, std::string_view bytes);

}
