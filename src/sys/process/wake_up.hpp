#pragma once

#include "sys/process/file_descriptor.hpp"
#include "sys/result.hpp"

#include <chrono>
#include <sys/types.h>

namespace quillfrost_hub {

// Tells threads blocked in poll to stop waiting: each polls fd() for input besides its own
// descriptors. Once signalled it stays signalled, so every waiter sees it, however late.
class WakeUp {
public:
    // Fails with the operating system's description when no descriptor can be made.
    static Result<WakeUp> open();

    int fd() const { return m_read.get(); }
    void signal();

private:
    WakeUp(FileDescriptor read, FileDescriptor write)
        : m_read(std::move(read))
        , m_write(std::move(write))
    {
    }

    FileDescriptor m_read;
    FileDescriptor m_write; // none where m_read serves both ways
};

// Waits for a child to end without reaping it, so that waitpid with WNOHANG finds the end at
// once rather than at the next tick of a polling loop.
class ChildEndWatch {
public:
    explicit ChildEndWatch(pid_t pid);

    // Returns when the child may have ended or after the pause, whichever is first.
    void pause(std::chrono::milliseconds longest);

private:
    FileDescriptor m_process;
};

}
