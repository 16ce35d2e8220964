/*
 * Runs this test program again as a child with its own home, temporary folder and X display, which
 * keeps GNUstep's state out of the user's session. An environment variable marks the child, so it
 * runs the tests instead of starting a session again. Without a filter the parent first runs
 * itself to list the tests, then starts one child per test. Leftover processes are recognised by
 * the private HOME in their environment.
 */
#include "gnustep/private_session.hpp"

#include "support/scoped_variable.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_session.hpp"
#include "sys/process/process.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillfrost_hub::testing::gnustep {

namespace {

constexpr const char* session_variable = "QUILLFROST_GNUSTEP_SESSION";

// The processes of this user whose environment names the session's HOME, but this one.
std::vector<pid_t> processes_of_session(const std::string& home)
{
    std::vector<pid_t> found;
    auto const wanted = "HOME=" + home;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto name = entry.path().filename().string();
        // Process folders are named by digits alone; another name, such as "self", would make stol
        // throw.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto pid = static_cast<pid_t>(std::stol(name));
        if (pid == getpid())
            continue;
        // An environ that cannot be opened yields no variables, so that process is passed over.
        // Entries end in a null byte and must match whole, so a longer path with the same
        // beginning does not count.
        std::ifstream environment(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environment, variable, '\0');) {
            if (variable == wanted) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

bool process_exists(pid_t pid)
{
    // Signal 0 delivers nothing and just tests for the process; one that has ended but is not yet
    // reaped still counts.
    return kill(pid, 0) == 0;
}

void end_session_processes(const std::string& home)
{
    for (auto pid : processes_of_session(home)) {
        std::string command;
        std::ifstream(std::filesystem::path("/proc") / std::to_string(pid) / "comm") >> command;
        std::fprintf(stderr, "cocoa-on-gnustep: ending %s (pid %d), started by GNUstep in the session\n", command.c_str(), pid);
        kill(pid, SIGTERM);
        // Allows 50 waits of 20 ms, about one second, before SIGKILL.
        for (int tries = 0; tries < 50 && process_exists(pid); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (process_exists(pid))
            kill(pid, SIGKILL);
    }
}

}

bool in_private_session()
{
    return std::getenv(session_variable) != nullptr;
}

namespace {

std::filesystem::path this_program()
{
    return std::filesystem::read_symlink("/proc/self/exe");
}

// The tests the program holds, as "Suite.Name".
std::vector<std::string> listed_tests()
{
    std::vector<std::string> names;
    auto listed = run_process(
        { .program = this_program().string(), .arguments = { "--gtest_list_tests" }, .lookup = ProgramLookup::ExactPath });
    if (!listed || !listed->succeeded())
        return names;
    std::istringstream lines(listed->standard_output);
    std::string suite;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        // Suites start in the first column and tests are indented: "Suite." followed by "  Name"
        // gives "Suite.Name", the dot coming from the suite line. Cutting at the next space drops
        // trailing notes on type or value parameters.
        if (line[0] != ' ') {
            suite = line.substr(0, line.find(' '));
            continue;
        }
        auto name = line.substr(line.find_first_not_of(' '));
        names.push_back(suite + name.substr(0, name.find(' ')));
    }
    return names;
}

int run_in_one_session(const std::vector<std::string>& arguments)
{
    TemporaryFolder folder;
    auto home = folder / "home";
    auto temporary = folder / "tmp";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(temporary);
    // Stays 1 when the child cannot be started or leaves no exit code, so neither passes for
    // success.
    int status = 1;
    {
        // Declared ahead of the variables and in a block inside the folder's scope, so it is
        // destroyed after the former and before the latter.
        XvfbDisplay display;
        if (!display.running()) {
            std::fprintf(stderr, "cocoa-on-gnustep: Xvfb did not start\n");
            return 1;
        }
        ScopedVariable home_variable("HOME", home.string());
        ScopedVariable temporary_variable("TMPDIR", temporary.string());
        // GNUstep's NSTemporaryDirectory reads TEMP, not TMPDIR, and falls back to /tmp.
        ScopedVariable gnustep_temporary_variable("TEMP", temporary.string());
        ScopedVariable display_variable("DISPLAY", display.name());
        ScopedVariable session(session_variable, "1");
        auto ran = run_process({ .program = this_program().string(),
            .arguments = arguments,
            .streams = ChildStreams::InheritAll,
            .lookup = ProgramLookup::ExactPath });
        if (!ran)
            std::fprintf(stderr, "cocoa-on-gnustep: %s\n", ran.message().c_str());
        else if (ran->exit_code)
            status = *ran->exit_code;
        // Done while the display and the folders still exist, so leftovers do not lose them while
        // shutting down.
        end_session_processes(home.string());
    }
    return status;
}

}

int run_in_private_session(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool filtered = std::any_of(
        arguments.begin(), arguments.end(), [](const std::string& argument) { return argument.starts_with("--gtest_filter"); });
    if (filtered)
        return run_in_one_session(arguments);
    // NSApplication is made once per process: each test runs in a process, and a session, of its own.
    int status = 0;
    for (auto const& name : listed_tests()) {
        auto one = arguments;
        one.push_back("--gtest_filter=" + name);
        // A failure does not end the loop: the remaining tests still run, and a nonzero status is
        // folded into 1.
        if (run_in_one_session(one) != 0)
            status = 1;
    }
    return status;
}

}
