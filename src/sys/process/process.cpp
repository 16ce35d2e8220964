#include "sys/process/process.hpp"

#include "sys/os_error.hpp"
#include "sys/platform_choice.hpp"
#include "sys/process/file_descriptor.hpp"
#include "sys/process/tool_watcher.hpp"
#include "sys/process/wake_up.hpp"
#include "sys/text/utf8.hpp"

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
#include <sys/mman.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <variant>

#if QUILLFROST_LINUX_CALLS
#include <sched.h>
#include <sys/prctl.h>
#endif

extern char** environ;

namespace quillfrost_hub {

namespace {

using Clock = std::chrono::steady_clock;

// What the two readers share with the thread that waits for the child: their texts, how many
// have finished, and a wake-up that tells them to stop reading early.
class Capture {
public:
    Capture(const ProcessOptions& options, WakeUp stop)
        : m_limit(options.capture_limit)
        , m_leading_white_space(options.leading_white_space)
        , m_text_check(options.text_check)
        , m_stop(std::move(stop))
    {
    }

    // Reads one pipe to its end (or until stopped); whatever goes wrong in here leaves that
    // stream empty.
    void read_to_end(int fd, std::string& text)
    {
        try {
            std::string bytes;
            Utf8Validator validator;
            read_bytes(fd, bytes, validator);
            if (m_text_check == TextCheck::WholeStreamUtf8) {
                if (validator.valid()) {
                    // A text cut at the limit may end inside a character.
                    bytes.resize(whole_characters_length(bytes));
                    text = std::move(bytes);
                }
            } else {
                text = std::move(bytes);
            }
        } catch (...) {
            text.clear();
        }
        std::lock_guard lock(m_mutex);
        ++m_finished;
        m_changed.notify_all();
    }

    bool wait_until_finished(size_t readers, std::optional<Clock::time_point> deadline)
    {
        std::unique_lock lock(m_mutex);
        auto finished = [&] { return m_finished == readers; };
        if (!deadline) {
            m_changed.wait(lock, finished);
            return true;
        }
        return m_changed.wait_until(lock, *deadline, finished);
    }

    void stop() { m_stop.signal(); }

    std::string output;
    std::string error;

private:
    // Keeps at most the limit and reads the rest only to judge it and to let the child go on.
    void read_bytes(int fd, std::string& bytes, Utf8Validator& validator)
    {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { m_stop.fd(), POLLIN, 0 } };
        char buffer[65536];
        while (true) {
            if (::poll(fds, 2, -1) < 0) {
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
            if (m_text_check == TextCheck::WholeStreamUtf8)
                validator.feed(piece);
            if (bytes.empty() && m_leading_white_space == LeadingWhiteSpace::Dropped)
                piece.remove_prefix(std::min(piece.find_first_not_of(" \t\n\v\f\r"), piece.size()));
            bytes.append(piece.substr(0, m_limit - std::min(m_limit, bytes.size())));
        }
    }

    size_t m_limit;
    LeadingWhiteSpace m_leading_white_space;
    TextCheck m_text_check;
    WakeUp m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_finished { 0 };
};

// Whether a child goes on after the hub: a launched app does, a tool run for a command does
// not, as nobody is left to read its answer or clean up after it.
enum class ChildLifetime { EndsWithHub, Outlives };

#if QUILLFROST_LINUX_CALLS
// What the child of start_ending_with_hub does before it runs the program, all prepared by the
// parent: the child shares the parent's memory and may only make system calls.
struct ChildPlan {
    const char* program;
    char** argv;
    bool search_path;
    bool null_input;
    int output_fd;
    int error_fd;
    bool own_group;
    bool reset_signals;
    sigset_t parent_mask;
    pid_t parent;
    int error_number { 0 }; // set by the child when it cannot run the program
};

[[noreturn]] void child_failed(ChildPlan& plan)
{
    plan.error_number = errno;
    ::_exit(127);
}

int run_child(void* argument)
{
    auto& plan = *static_cast<ChildPlan*>(argument);
    // A handler of the hub's would run on the hub's memory; exec resets them all the same.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction action { };
        if (::sigaction(signal_number, nullptr, &action) != 0)
            continue;
        bool handled = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
        if (handled || (plan.reset_signals && signal_number == SIGPIPE)) {
            action = {};
            action.sa_handler = SIG_DFL;
            ::sigaction(signal_number, &action, nullptr);
        }
    }
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        child_failed(plan);
    // The hub may have ended before the signal was asked for.
    if (::getppid() != plan.parent)
        ::_exit(127);
    if (plan.own_group && ::setpgid(0, 0) != 0)
        child_failed(plan);
    if (plan.null_input) {
        int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0)
            child_failed(plan);
    }
    if (plan.output_fd >= 0 && (::dup2(plan.output_fd, STDOUT_FILENO) < 0 || ::dup2(plan.error_fd, STDERR_FILENO) < 0))
        child_failed(plan);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, plan.reset_signals ? &no_signals : &plan.parent_mask, nullptr);
    if (plan.search_path)
        ::execvpe(plan.program, plan.argv, environ);
    else
        ::execve(plan.program, plan.argv, environ);
    child_failed(plan);
}

// posix_spawn cannot ask for a signal when the parent dies, so the child is started the way it
// starts one: a clone that shares the memory and holds the parent until the program runs.
// Without it a killed hub would leave ditto copying into a staged name nobody removes. The
// signal follows the thread that started the child, not the process: run_process waits for its
// child on that thread, so the thread never ends first.
Result<pid_t> start_ending_with_hub(
    const ProcessOptions& options, const std::string& program, std::vector<char*>& argv, const Pipe* output, const Pipe* error)
{
    ChildPlan plan {
        .program = program.c_str(),
        .argv = argv.data(),
        .search_path = options.lookup == ProgramLookup::SearchPath,
        .null_input = options.streams != ChildStreams::InheritAll,
        .output_fd = output ? output->write_end.get() : -1,
        .error_fd = error ? error->write_end.get() : -1,
        .own_group = options.group == ProcessGroup::Own,
        .reset_signals = options.signals == SignalState::Reset,
        .parent_mask = {},
        .parent = ::getpid(),
    };
    constexpr size_t stack_size = 256 * 1024;
    void* stack = ::mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return make_error(os_description(errno));
    // No handler of the hub may run in the child before it has reset them.
    sigset_t all_signals;
    sigfillset(&all_signals);
    ::pthread_sigmask(SIG_SETMASK, &all_signals, &plan.parent_mask);
    pid_t pid = ::clone(run_child, static_cast<char*>(stack) + stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &plan.parent_mask, nullptr);
    ::munmap(stack, stack_size);
    if (pid < 0)
        return make_error(os_description(clone_error));
    if (plan.error_number != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return make_error(os_description(plan.error_number));
    }
    return pid;
}
#endif

void kill_child(pid_t pid, ProcessGroup group)
{
    if (group == ProcessGroup::Own)
        ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

void reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

Result<pid_t> start(const ProcessOptions& options, const Pipe* output, const Pipe* error, ChildLifetime lifetime)
{
    auto program = options.lookup == ProgramLookup::SearchPath ? resolve_program(options) : options.program;
    auto spawn = options.lookup == ProgramLookup::SearchPath ? posix_spawnp : posix_spawn;
    std::vector<std::string> argv_storage;
    argv_storage.push_back(options.program);
    argv_storage.insert(argv_storage.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    argv.reserve(argv_storage.size() + 1);
    for (auto& argument : argv_storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
#if QUILLFROST_LINUX_CALLS
    if (lifetime == ChildLifetime::EndsWithHub)
        return start_ending_with_hub(options, program, argv, output, error);
#else
    // POSIX has no signal for a parent's death: the watcher ends the tool instead. It is
    // started first, so that a tool never runs without one.
    if (lifetime == ChildLifetime::EndsWithHub) {
        if (auto prepared = prepare_tool_watcher(); !prepared)
            return make_error("Failed to start the tool watcher: " + prepared.message());
    }
#endif

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.streams != ChildStreams::InheritAll)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output && error) {
        posix_spawn_file_actions_adddup2(&actions, output->write_end.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, error->write_end.get(), STDERR_FILENO);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = 0;
    if (options.group == ProcessGroup::Own) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    sigset_t no_signals, default_signals;
    if (options.signals == SignalState::Reset) {
        // The calling thread may block signals, and the hub ignores SIGPIPE; a child that
        // inherited either would not end as a program run from a shell does.
        sigemptyset(&no_signals);
        sigemptyset(&default_signals);
        sigaddset(&default_signals, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &no_signals);
        posix_spawnattr_setsigdefault(&attributes, &default_signals);
        flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    }
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    int status = 0;
    {
#if QUILLFROST_LINUX_CALLS
        // Every descriptor the hub makes is closed on exec from its first moment.
        status = spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
#else
        std::lock_guard lock(descriptor_inheritance_lock());
        status = spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
#endif
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0)
        return make_error(os_description(status));
#if !QUILLFROST_LINUX_CALLS
    if (lifetime == ChildLifetime::EndsWithHub) {
        auto const group = options.group == ProcessGroup::Own ? ToolGroup::Leads : ToolGroup::Shared;
        if (auto watched = watch_tool(pid, group); !watched) {
            // A tool nobody would end after a killed hub is not run, as on Linux.
            kill_child(pid, options.group);
            reap(pid);
            return make_error("Failed to tell the tool watcher: " + watched.message());
        }
    }
#endif
    return pid;
}

// Collects a tool run_process has started: the watcher is told first, so that it only ever
// lists a tool the hub has not yet reaped, whose id therefore no other process can have.
// Gives the wait status.
int collect_tool(pid_t pid)
{
#if !QUILLFROST_LINUX_CALLS
    forget_tool(pid);
#endif
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

enum class Ending { Exited, TimedOut, WaitFailed };

// Whether the child has ended, learnt without reaping it: until it is collected, its id (and
// with it the id of the group it leads) stays its own, so killing either reaches nothing else.
// Gives true or false, or the error number of a failed query.
std::variant<bool, int> has_ended(pid_t pid, bool block)
{
    while (true) {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return errno;
    }
}

// Without a deadline, blocks until the child ends. With one, asks without blocking and waits
// in between on the child's end until the deadline. The child is never reaped here.
Ending wait_for_child(pid_t pid, std::optional<Clock::time_point> deadline, int& error_number)
{
    std::optional<ChildEndWatch> watch;
    if (deadline)
        watch.emplace(pid);
    while (true) {
        auto ended = has_ended(pid, !deadline);
        if (auto const* failure = std::get_if<int>(&ended)) {
            error_number = *failure;
            return Ending::WaitFailed;
        }
        if (std::get<bool>(ended))
            return Ending::Exited;
        if (!deadline)
            continue;
        auto now = Clock::now();
        if (now >= *deadline)
            return Ending::TimedOut;
        watch->pause(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    }
}

}

std::string resolve_program(const ProcessOptions& options)
{
    if (options.search_first && options.program.find('/') == std::string::npos) {
        auto candidate = *options.search_first / options.program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return options.program;
}

Result<ProcessResult> run_process(const ProcessOptions& options)
{
    bool const capturing = options.streams == ChildStreams::Capture;
    std::optional<Pipe> output_pipe, error_pipe;
    std::shared_ptr<Capture> capture;
    if (capturing) {
        auto output = open_pipe();
        if (!output)
            return output.error();
        auto error = open_pipe();
        if (!error)
            return error.error();
        auto stop = WakeUp::open();
        if (!stop)
            return stop.error();
        output_pipe = std::move(*output);
        error_pipe = std::move(*error);
        capture = std::make_shared<Capture>(options, std::move(*stop));
    }
    auto spawned
        = start(options, output_pipe ? &*output_pipe : nullptr, error_pipe ? &*error_pipe : nullptr, ChildLifetime::EndsWithHub);
    if (!spawned)
        return spawned.error();
    pid_t pid = *spawned;

    // Each reader owns its read end, so the pipe closes when the reader is done with it.
    std::vector<std::thread> readers;
    if (capturing) {
        output_pipe->write_end.reset();
        error_pipe->write_end.reset();
        auto start_reader = [&](FileDescriptor fd, std::string Capture::*text) {
            auto shared_fd = std::make_shared<FileDescriptor>(std::move(fd));
            readers.push_back(options.start_thread([capture, shared_fd, text] {
                capture->read_to_end(shared_fd->get(), (*capture).*text);
                shared_fd->reset();
            }));
        };
        try {
            start_reader(std::move(output_pipe->read_end), &Capture::output);
            start_reader(std::move(error_pipe->read_end), &Capture::error);
        } catch (...) {
            kill_child(pid, options.group);
            (void)collect_tool(pid);
            capture->stop();
            for (auto& reader : readers)
                reader.join();
            try {
                throw;
            } catch (const std::system_error& failure) {
                return make_error("Failed to start a thread: " + failure.code().message());
            }
        }
    }

    std::optional<Clock::time_point> deadline;
    if (options.time_limit)
        deadline = Clock::now() + *options.time_limit;
    int error_number = 0;
    auto ending = wait_for_child(pid, deadline, error_number);
    // Whether the child is still ours to signal and collect: a failed query for its end says
    // that something else may have reaped it (a hub that ignores SIGCHLD), and its id may then
    // be another process's already.
    bool const ours = ending != Ending::WaitFailed || error_number != ECHILD;
    if (ending == Ending::Exited) {
        // Something the child started may still hold its pipes; it gets the grace to let go,
        // and is then killed with the rest of the child's group.
        if (capture && !capture->wait_until_finished(readers.size(), Clock::now() + output_grace)) {
            if (options.group == ProcessGroup::Own)
                ::kill(-pid, SIGKILL);
            capture->stop();
        }
    } else {
        if (ours)
            kill_child(pid, options.group);
        if (capture)
            capture->stop();
    }
    for (auto& reader : readers)
        reader.join();
    int const wait_status = ours ? collect_tool(pid) : 0;
#if !QUILLFROST_LINUX_CALLS
    if (!ours)
        forget_tool(pid);
#endif
    if (ending == Ending::WaitFailed)
        return make_error(os_description(error_number));

    ProcessResult result;
    if (capture) {
        result.standard_output = std::move(capture->output);
        result.standard_error = std::move(capture->error);
    }
    result.timed_out = ending == Ending::TimedOut;
    if (ending == Ending::Exited && WIFEXITED(wait_status))
        result.exit_code = WEXITSTATUS(wait_status);
    return result;
}

Result<void> spawn_detached(const ProcessOptions& options)
{
    auto pid = start(options, nullptr, nullptr, ChildLifetime::Outlives);
    if (!pid)
        return pid.error();
    std::thread([child = *pid] { reap(child); }).detach();
    return {};
}

}
