/*
 * Runs the real hub as a child process on an Xvfb screen of its own and gathers what its pages
 * report. A test makes the display first, then a HubProcess that takes the display's name into its
 * environment, then waits on PageReports or on the exit status. Both process classes start their
 * child through spawn() and end it through end_process() in their destructors, so the display has
 * to outlive the hub that draws on it. PageReports is shared between the server's threads, which
 * add to it, and the test, which waits.
 */
#include "support/window_session.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quillfrost_hub::testing {

namespace {

// Gives the child's pid, or -1 when it could not be started. The argument list must not be empty,
// since its first entry is also the program to look up on PATH. The pointer arrays borrow the
// callers' strings, which have to live until posix_spawnp returns.
pid_t spawn(
    const std::vector<std::string>& arguments, const std::vector<std::string>& environment, posix_spawn_file_actions_t* actions)
{
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // Both arrays end with a null pointer, which is how the called function finds their length.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto const& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

std::vector<std::string> current_environment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

// Ends a child and reaps it, so that no zombie stays behind. The guard matters because kill() with
// -1, the value of a failed spawn, would signal every process the user may signal.
void end_process(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // 50 waits of 20 ms give the child about a second to react to SIGTERM before it is killed.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block without a limit.
    waitpid(pid, nullptr, 0);
}

}

XvfbDisplay::XvfbDisplay()
{
    int ends[2];
    if (pipe(ends) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps the write end under the same number that -displayfd names, and has no use
    // for the read end.
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // -displayfd picks a free display and writes its number to the pipe once it accepts clients.
    m_pid = spawn({ "Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", "1280x900x24", "-nolisten", "tcp" },
        current_environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, an Xvfb that dies early ends the pipe, and
    // the read below returns at once instead of waiting out the ten seconds.
    close(ends[1]);
    std::string number;
    pollfd fd { ends[0], POLLIN, 0 };
    // Collects digits up to the line break: "99\n" becomes ":99". On a timeout or an early end
    // before any digit the name stays empty, and running() is false.
    while (poll(&fd, 1, 10000) > 0) {
        char c;
        if (read(ends[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(ends[0]);
    if (!number.empty())
        m_name = ":" + number;
}

XvfbDisplay::~XvfbDisplay()
{
    end_process(m_pid);
}

bool XvfbDisplay::save_screenshot(const std::filesystem::path& file) const
{
    std::filesystem::create_directories(file.parent_path());
    auto environment = current_environment();
    environment.push_back("DISPLAY=" + m_name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto pid = spawn({ "import", "-window", "root", file.string() }, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid <= 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit with status 0 is not taken as enough: the file has to be there too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(file);
}

HubProcess::HubProcess(const std::filesystem::path& executable, const XvfbDisplay& display, const std::filesystem::path& home,
    const std::vector<std::string>& extra_environment)
    : m_log(home / "hub.log")
{
    std::filesystem::create_directories(home);
    std::vector<std::string> environment;
    // A name the caller sets (PATH, say) replaces the inherited one: with both, the first wins.
    auto const overridden = [&extra_environment](const std::string& entry) {
        // The name keeps its equals sign, so "PATH=/usr/bin" is compared as "PATH=" and an extra
        // entry such as "PATHS=x" does not count as the same variable.
        auto const name = entry.substr(0, entry.find('=') + 1);
        return std::any_of(extra_environment.begin(), extra_environment.end(),
            [&name](const std::string& extra) { return extra.rfind(name, 0) == 0; });
    };
    // Dropping the inherited display, home and XDG folders leaves just the values set below, so
    // the hub works inside the test's own folder.
    for (auto const& entry : current_environment()) {
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || overridden(entry))
            continue;
        environment.push_back(entry);
    }
    environment.push_back("DISPLAY=" + display.name());
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    environment.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    std::filesystem::create_directories(home / "runtime");
    // The runtime folder is meant for its owner alone, and programs may complain about or refuse
    // one that others can enter.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in order, so stderr becomes a copy of the stdout opened just before. Sharing one
    // file offset, the two streams follow each other in the log instead of overwriting one
    // another.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    m_pid = spawn({ executable.string() }, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

HubProcess::~HubProcess()
{
    // A known exit status means the process was already reaped and its pid may belong to another
    // process by now, so it must not be signalled.
    if (!m_exit_status)
        end_process(m_pid);
}

// Also reaps the process. waitpid hands out the status just once, so it is stored in the mutable
// member, and later calls answer from there.
bool HubProcess::running() const
{
    if (m_pid <= 0 || m_exit_status)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // A process ended by a signal gets 128 plus its number, as in a shell: SIGTERM, 15, gives
        // 143.
        m_exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> HubProcess::wait_for_exit(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    // running() is asked before the clock, so even a limit of zero notices a process that has
    // already ended.
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return m_exit_status;
}

// Reads the log from its start at each call, also while the hub is still writing; a log that
// cannot be opened gives an empty text.
std::string HubProcess::output() const
{
    std::FILE* file = std::fopen(m_log.c_str(), "rb");
    if (!file)
        return {};
    std::string text;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

void PageReports::add(const std::string& key, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    m_reports.emplace_back(key, value);
    // Wakes all waiting threads, since each may wait for a different key.
    m_added.notify_all();
}

std::optional<std::string> PageReports::wait_for(const std::string& key, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    // The condition is checked before the first sleep, so a report that came earlier is found at
    // once. Reports are not removed: after "a"=1 and "a"=2, each wait for "a" gives 1.
    m_added.wait_for(lock, limit, [&] {
        for (auto const& [reported_key, value] : m_reports) {
            if (reported_key == key) {
                found = value;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<std::pair<std::string, std::string>> PageReports::all() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

std::filesystem::path development_hub_executable()
{
    return QUILLFROST_HUB_DEV_PATH;
}

}
