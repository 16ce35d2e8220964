/*
 * Copies a system program to a chosen path, runs it as a child and tracks it by process id. A
 * positive id means a child not yet collected.
 */
#include "support/running_copy.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace quillfrost_hub::testing {

RunningCopy::RunningCopy(const std::filesystem::path& executable)
{
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::copy_file("/bin/sleep", executable, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(executable, std::filesystem::perms(0755));
    std::string program = executable.string();
    std::string duration = "600";
    char* argv[] = { program.data(), duration.data(), nullptr };
    EXPECT_EQ(::posix_spawn(&m_id, program.c_str(), nullptr, nullptr, argv, environ), 0) << program;
}

RunningCopy::~RunningCopy()
{
    quit();
}

bool RunningCopy::running() const
{
    if (m_id <= 0)
        return false;
    // WNOWAIT leaves an ended child uncollected, so quit() can still reap it. While the child
    // runs, WNOHANG makes waitid return 0 with si_pid still zero.
    siginfo_t info {};
    return ::waitid(P_PID, static_cast<id_t>(m_id), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void RunningCopy::quit()
{
    if (m_id <= 0)
        return;
    ::kill(m_id, SIGKILL);
    int status = 0;
    ::waitpid(m_id, &status, 0);
    // Once reaped, the id may belong to another process, so it is forgotten and a second quit(),
    // such as the destructor's, does nothing.
    m_id = -1;
}

}
