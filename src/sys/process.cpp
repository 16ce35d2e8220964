/*
 * Starts child programs with posix_spawnp, optionally gathers what they print, and tidies byte
 * strings. A captured run goes from start, through drain, to wait_for; other runs skip the pipes,
 * and a detached one leaves the wait to a background thread. Failures to start come back as
 * errors, while a child that ran but did not exit by itself gives an empty exit code. The text
 * functions are independent of the processes: one makes bytes valid UTF-8, the others strip white
 * space at both ends.
 */
#include "sys/process.hpp"

#include "sys/os_error.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quillfrost_hub {

namespace {

struct Pipe {
    int read_end { -1 };
    int write_end { -1 };

    bool open()
    {
        int ends[2];
        // Close-on-exec keeps these descriptors out of the started program; the copies that
        // adddup2 makes on stdout and stderr do not carry the flag and survive.
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read_end = ends[0];
        write_end = ends[1];
        return true;
    }
    // Resetting to -1 lets a pipe end be closed early and the destructor run later without closing
    // a reused descriptor number.
    void close_read() { if (read_end >= 0) ::close(read_end); read_end = -1; }
    void close_write() { if (write_end >= 0) ::close(write_end); write_end = -1; }
    ~Pipe() { close_read(); close_write(); }
};

// Drains both pipes together so that a child filling one of them never blocks on the other.
void drain(int output_fd, int error_fd, std::string& output, std::string& error)
{
    pollfd fds[2] = { { output_fd, POLLIN, 0 }, { error_fd, POLLIN, 0 } };
    std::string* sinks[2] = { &output, &error };
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data also sets revents; the read below then returns 0 and retires
            // that pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            auto count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // poll skips negative descriptors, so the other pipe is still waited on alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// Without pipes the child keeps the caller's stdout and stderr. The child sees the program name as
// the caller gave it in argv[0], even when resolve_program chose another path to run.
Result<pid_t> start(const ProcessOptions& options, Pipe* output, Pipe* error)
{
    auto program = resolve_program(options);
    std::vector<std::string> argv_storage;
    argv_storage.push_back(options.program);
    argv_storage.insert(argv_storage.end(), options.arguments.begin(), options.arguments.end());
    // These pointers refer into argv_storage, so they are taken only once it has stopped growing.
    std::vector<char*> argv;
    for (auto& argument : argv_storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.streams != ChildStreams::InheritAll)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output && error) {
        posix_spawn_file_actions_adddup2(&actions, output->write_end, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, error->write_end, STDERR_FILENO);
    }
    pid_t pid = 0;
    // The error number is the return value, not errno. A name without a slash is looked up in
    // PATH.
    int status = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0)
        return make_error(os_description(status));
    return pid;
}

// Empty when a signal ended the child or the wait itself failed, so neither is mistaken for an
// exit code.
std::optional<int> wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return std::nullopt;
}

}

std::string resolve_program(const ProcessOptions& options)
{
    // A name containing a slash is already a path and stays as given. A bare name not executable
    // in search_first falls through to the PATH search in start.
    if (options.search_first && options.program.find('/') == std::string::npos) {
        auto candidate = *options.search_first / options.program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return options.program;
}

Result<ProcessResult> run_process(const ProcessOptions& options)
{
    ProcessResult result;
    if (options.streams != ChildStreams::Capture) {
        auto pid = start(options, nullptr, nullptr);
        if (!pid)
            return pid.error();
        result.exit_code = wait_for(*pid);
        return result;
    }
    Pipe output, error;
    if (!output.open() || !error.open())
        return make_error(os_description(errno));
    auto pid = start(options, &output, &error);
    if (!pid)
        return pid.error();
    // The parent's write ends must go before draining, or the reads would never see end of file.
    // Waiting comes last, since a child blocked on a full pipe cannot exit.
    output.close_write();
    error.close_write();
    drain(output.read_end, error.read_end, result.standard_output, result.standard_error);
    result.exit_code = wait_for(*pid);
    return result;
}

Result<void> spawn_detached(const ProcessOptions& options)
{
    auto pid = start(options, nullptr, nullptr);
    if (!pid)
        return pid.error();
    // Reaps the child when it ends, so that it does not stay a zombie; its exit code is dropped.
    std::thread([child = *pid] { (void)wait_for(child); }).detach();
    return {};
}

// Each byte that starts no valid sequence becomes one U+FFFD and reading resumes at the next byte:
// E2 82 41 gives two replacements, then "A".
std::string lossy_utf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    auto replacement = "\xEF\xBF\xBD";
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0x0F, and 0x2 grows to
            // 0x82, then 0x20AC.
            uint32_t code = lead & (0xFF >> (length + 1));
            for (size_t k = 1; k < length; ++k)
                code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            // The smallest code point for each length refuses overlong forms: C0 80 decodes to 0,
            // below 0x80. Surrogates are refused too.
            static constexpr uint32_t minimum[] = { 0, 0, 0x80, 0x800, 0x10000 };
            valid = code >= minimum[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        }
        if (!valid) {
            text += replacement;
            ++i;
            continue;
        }
        text.append(bytes.substr(i, length));
        i += length;
    }
    return text;
}

std::string trim_white_space(std::string_view text) { return std::string(trim_white_space_view(text)); }

// The result points into the caller's bytes, which must outlive it; text that is all white space
// gives an empty view.
std::string_view trim_white_space_view(std::string_view text)
{
    // Unicode White_Space: the ASCII ones, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028,
    // U+2029, U+202F, U+205F, U+3000.
    auto white_at_start = [](std::string_view s) -> size_t {
        if (s.empty())
            return 0;
        auto c = static_cast<unsigned char>(s[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            return 1;
        if (s.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xA0))
            return 2;
        if (s.size() >= 3) {
            auto b = static_cast<unsigned char>(s[1]), d = static_cast<unsigned char>(s[2]);
            if (c == 0xE1 && b == 0x9A && d == 0x80) return 3;
            if (c == 0xE2 && b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
            if (c == 0xE2 && b == 0x81 && d == 0x9F) return 3;
            if (c == 0xE3 && b == 0x80 && d == 0x80) return 3;
        }
        return 0;
    };
    auto white_at_end = [&](std::string_view s) -> size_t {
        for (size_t length = 1; length <= 3 && length <= s.size(); ++length) {
            auto tail = s.substr(s.size() - length);
            // The whole tail must be one white character: for E2 80 89 the tails of one and two
            // bytes match nothing, and the third try gives 3.
            if (white_at_start(tail) == length)
                return length;
        }
        return 0;
    };
    while (auto n = white_at_start(text))
        text.remove_prefix(n);
    while (auto n = white_at_end(text))
        text.remove_suffix(n);
    return text;
}

}
