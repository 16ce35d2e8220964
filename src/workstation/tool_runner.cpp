#include "workstation/tool_runner.hpp"

#include "sys/task_runtime.hpp"
#include "workstation/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace quillfrost_hub::workstation {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto poll_interval = std::chrono::milliseconds(50);

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) { }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd { -1 };
};

struct PipeEnds {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

std::optional<PipeEnds> open_pipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    return PipeEnds { FileDescriptor(ends[0]), FileDescriptor(ends[1]) };
}

// What the two readers share with the thread that waits for the tool: their texts, how many
// have finished, and an event that tells them to stop reading early.
class Streams {
public:
    Streams() : m_stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

    bool usable() const { return m_stop.valid(); }

    // Reads one pipe to its end (or until stopped) and keeps the bytes only when they are
    // UTF-8 as a whole; whatever goes wrong in here leaves that stream empty.
    void read_to_end(int fd, std::string& text)
    {
        try {
            std::string bytes;
            Utf8Validator validator;
            read_bytes(fd, bytes, validator);
            if (validator.valid()) {
                // A text cut at the limit may end inside a character.
                bytes.resize(whole_characters_length(bytes));
                text = std::move(bytes);
            }
        } catch (...) {
            text.clear();
        }
        std::lock_guard lock(m_mutex);
        ++m_finished;
        m_changed.notify_all();
    }

    bool wait_until_finished(size_t readers, Clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [&] { return m_finished == readers; });
    }

    void stop()
    {
        uint64_t one = 1;
        (void)!::write(m_stop.get(), &one, sizeof one);
    }

    std::string output;
    std::string error;

private:
    // Keeps at most longest_capture bytes and reads the rest only to judge it and to let the
    // tool go on. White space before the first word is not kept: every rule that reads the
    // texts skips it, and a tool that pads its answer with it would otherwise push the answer
    // past the limit.
    void read_bytes(int fd, std::string& bytes, Utf8Validator& validator)
    {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_stop.get(), POLLIN, 0 } };
        char buffer[65536];
        while (true) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            auto count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return;
            std::string_view piece(buffer, static_cast<size_t>(count));
            validator.feed(piece);
            if (bytes.empty())
                piece.remove_prefix(std::min(piece.find_first_not_of(" \t\n\v\f\r"), piece.size()));
            bytes.append(piece.substr(0, longest_capture - bytes.size()));
        }
    }

    FileDescriptor m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_finished { 0 };
};

std::optional<pid_t> spawn_tool(const std::string& program, const std::vector<std::string>& arguments, int output_fd, int error_fd)
{
    std::vector<std::string> argv_storage { program };
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argv_storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);

    // A group of its own lets a time-out kill whatever the tool started too, so that no
    // leftover helper keeps the output pipes open. The tool gets a clean signal mask and
    // SIGPIPE at its default whatever the calling thread has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals, default_signals;
    sigemptyset(&no_signals);
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int status = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0)
        return std::nullopt;
    return pid;
}

void kill_tool(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

void reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

enum class Ending { Exited, TimedOut, WaitFailed };

// Polls for the tool's end without blocking, and in between waits on the process's pidfd for
// at most the poll interval, so an end is seen at once rather than at the next tick. Without
// a pidfd (an old kernel) the wait is a plain sleep.
Ending wait_for_tool(pid_t pid, Clock::time_point started, TimeLimit time_limit, int& wait_status)
{
    FileDescriptor process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    while (true) {
        auto ended = waitpid(pid, &wait_status, WNOHANG);
        if (ended == pid)
            return Ending::Exited;
        if (ended < 0) {
            if (errno == EINTR)
                continue;
            return Ending::WaitFailed;
        }
        auto elapsed = Clock::now() - started;
        if (elapsed >= time_limit)
            return Ending::TimedOut;
        auto pause = std::min<Clock::duration>(poll_interval, time_limit - elapsed);
        auto pause_ms = std::chrono::ceil<std::chrono::milliseconds>(pause).count();
        if (process.valid()) {
            pollfd fd { process.get(), POLLIN, 0 };
            poll(&fd, 1, static_cast<int>(pause_ms));
        } else {
            std::this_thread::sleep_for(pause);
        }
    }
}

[[noreturn]] void abort_thread_start(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
        throw Panic("failed to spawn thread: " + error.code().message());
    }
}

}

std::thread start_std_thread(std::function<void()> work) { return std::thread(std::move(work)); }

std::optional<Output> run(
    const std::string& program, const std::vector<std::string>& arguments, TimeLimit time_limit, const ThreadStarter& start_thread)
{
    auto output_pipe = open_pipe();
    auto error_pipe = open_pipe();
    auto streams = std::make_shared<Streams>();
    if (!output_pipe || !error_pipe || !streams->usable())
        return std::nullopt;
    auto spawned = spawn_tool(program, arguments, output_pipe->write_end.get(), error_pipe->write_end.get());
    if (!spawned)
        return std::nullopt;
    pid_t pid = *spawned;
    output_pipe->write_end.reset();
    error_pipe->write_end.reset();

    // Each reader owns its read end, so the pipe closes when the reader is done with it.
    std::vector<std::thread> readers;
    auto start_reader = [&](FileDescriptor fd, std::string Streams::*text) {
        auto shared_fd = std::make_shared<FileDescriptor>(std::move(fd));
        readers.push_back(start_thread([streams, shared_fd, text] {
            streams->read_to_end(shared_fd->get(), (*streams).*text);
            shared_fd->reset();
        }));
    };
    try {
        start_reader(std::move(output_pipe->read_end), &Streams::output);
        start_reader(std::move(error_pipe->read_end), &Streams::error);
    } catch (...) {
        kill_tool(pid);
        reap(pid);
        streams->stop();
        for (auto& reader : readers)
            reader.join();
        abort_thread_start(std::current_exception());
    }

    auto started = Clock::now();
    int wait_status = 0;
    auto ending = wait_for_tool(pid, started, time_limit, wait_status);
    if (ending == Ending::Exited) {
        // Something the tool started may still hold its pipes; it gets what is left of the
        // limit to let go, and is then killed with the rest of the tool's group.
        if (!streams->wait_until_finished(readers.size(), started + time_limit)) {
            ::kill(-pid, SIGKILL);
            streams->stop();
        }
    } else {
        kill_tool(pid);
        reap(pid);
        streams->stop();
    }
    for (auto& reader : readers)
        reader.join();
    if (ending != Ending::Exited)
        return std::nullopt;

    Output result;
    result.standard_output = std::move(streams->output);
    result.standard_error = std::move(streams->error);
    if (WIFEXITED(wait_status))
        result.exit_code = WEXITSTATUS(wait_status);
    return result;
}

}
