#include "support/temporary_folder.hpp"
#include "sys/process/process.hpp"
#include "workstation/stand_in_root.hpp"

#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace quillfrost_hub;
using namespace std::chrono_literals;
using quillfrost_hub::testing::process_exists;
using quillfrost_hub::testing::process_running;
using quillfrost_hub::testing::read_pid;
using quillfrost_hub::testing::TemporaryFolder;

namespace {

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

ProcessOptions shell(const std::string& script)
{
    return { .program = "sh", .arguments = { "-c", script } };
}

// The value of one field of /proc/self/status as the child sees it.
std::string child_status_field(const ProcessOptions& options)
{
    auto ran = run_process(options);
    EXPECT_TRUE(ran) << ran.message();
    return ran ? ran->standard_output : "";
}

}

TEST(Process, TimeOutIsDataAndTheChildIsReaped)
{
    TemporaryFolder folder;
    struct Case {
        const char* name;
        ChildStreams streams;
        const char* printed;
        const char* output_before;
    } const cases[] = {
        { "captured", ChildStreams::Capture, "partial", "partial\n" },
        { "inherited", ChildStreams::Inherit, "", "" },
    };
    for (auto const& c : cases) {
        auto pid_file = folder / (std::string(c.name) + ".pid");
        auto options
            = shell("echo $$ > " + quoted(pid_file) + "; [ -z '" + c.printed + "' ] || echo " + c.printed + "; exec sleep 300");
        options.streams = c.streams;
        // Long enough for the shell to write its pid and its line on a busy machine.
        options.time_limit = 3s;
        auto ran = run_process(options);
        ASSERT_TRUE(ran) << c.name << ": " << ran.message();
        EXPECT_TRUE(ran->timed_out) << c.name;
        EXPECT_FALSE(ran->exit_code) << c.name;
        EXPECT_FALSE(ran->succeeded()) << c.name;
        EXPECT_EQ(ran->standard_output, c.output_before) << c.name;
        auto pid = read_pid(pid_file);
        ASSERT_TRUE(pid) << c.name;
        EXPECT_FALSE(process_exists(*pid)) << c.name << ": the child was left running or unreaped";
    }

    auto quick = shell("echo done");
    quick.time_limit = 600s;
    auto ran = run_process(quick);
    ASSERT_TRUE(ran);
    EXPECT_FALSE(ran->timed_out);
    EXPECT_TRUE(ran->succeeded());
    EXPECT_EQ(ran->standard_output, "done\n");
}

TEST(Process, CapturedStreamsKeepUpToTheLimitAndAreReadToTheirEnd)
{
    TemporaryFolder folder;
    auto options = shell("head -c 300000 /dev/zero | tr '\\0' a; head -c 200000 /dev/zero | tr '\\0' b >&2; echo done > "
        + quoted(folder / "finished"));
    options.capture_limit = 1000;
    auto ran = run_process(options);
    ASSERT_TRUE(ran) << ran.message();
    EXPECT_EQ(ran->exit_code, 0) << "the child was blocked on a full pipe";
    EXPECT_TRUE(std::filesystem::exists(folder / "finished"));
    EXPECT_EQ(ran->standard_output, std::string(1000, 'a'));
    EXPECT_EQ(ran->standard_error, std::string(1000, 'b'));
}

TEST(Process, ReaderThreadThatCannotStartIsAnErrorAfterTheChildIsReaped)
{
    TemporaryFolder folder;
    auto pid_file = folder / "pid";
    auto options = shell("echo $$ > " + quoted(pid_file) + "; exec sleep 300");
    options.start_thread = [&](std::function<void()>) -> std::thread {
        for (int i = 0; i < 500 && !read_pid(pid_file); ++i)
            std::this_thread::sleep_for(10ms);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    auto ran = run_process(options);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.message(), "Failed to start a thread: Resource temporarily unavailable");
    auto pid = read_pid(pid_file);
    ASSERT_TRUE(pid);
    EXPECT_FALSE(process_exists(*pid)) << "the child was left running or unreaped";
}

// A hub that ignores SIGCHLD has its children reaped by the system: the run cannot know how the
// child ended, and fails instead of reporting an exit status it never saw (nor does it signal
// the id, which may be another process's by then).
TEST(Process, AChildTheSystemReapedFailsTheRun)
{
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous { };
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    std::vector<Result<ProcessResult>> runs;
    for (auto limit : { std::optional<std::chrono::nanoseconds>(), std::optional<std::chrono::nanoseconds>(600s) }) {
        auto options = shell("exit 0");
        options.time_limit = limit;
        options.group = ProcessGroup::Own;
        runs.push_back(run_process(options));
    }
    ::sigaction(SIGCHLD, &previous, nullptr);
    for (auto const& ran : runs) {
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.message(), "No child processes");
    }
}

TEST(Process, GroupAndSignalStateAreTheOnesAskedFor)
{
    // Field 5 of /proc/self/stat is the process group; the shell's own pid is $$.
    auto group_of_child = [](ProcessGroup group) {
        auto options = shell("set -- $(cut -d ' ' -f 5 /proc/$$/stat); [ \"$1\" = $$ ] && echo own || echo shared");
        options.group = group;
        return child_status_field(options);
    };
    EXPECT_EQ(group_of_child(ProcessGroup::Own), "own\n");
    EXPECT_EQ(group_of_child(ProcessGroup::Shared), "shared\n");

    // Started from a thread that blocks SIGUSR1 (bit 10 of the mask): a reset child blocks nothing.
    auto blocked_in_child = [](SignalState signals) {
        std::string blocked;
        std::thread([&] {
            sigset_t user;
            sigemptyset(&user);
            sigaddset(&user, SIGUSR1);
            pthread_sigmask(SIG_BLOCK, &user, nullptr);
            // No shell between: a shell may set its own mask.
            ProcessOptions options { .program = "sed", .arguments = { "-n", "s/^SigBlk:[[:space:]]*//p", "/proc/self/status" } };
            options.signals = signals;
            blocked = child_status_field(options);
        }).join();
        return blocked;
    };
    EXPECT_EQ(blocked_in_child(SignalState::Reset), "0000000000000000\n");
    EXPECT_EQ(blocked_in_child(SignalState::Inherited), "0000000000000200\n");
}

// However the hub ends, killed included, the tools it runs end with it: in the Linux form by the
// signal at the parent's death, in the POSIX form by the watcher. More tools are run and
// collected first than the watcher can list at once, so the two still running are listed only
// if every collected one was dropped.
TEST(Process, ToolsEndWithAKilledHub)
{
    TemporaryFolder folder;
    pid_t hub = 0;
    std::string const program = QUILLFROST_TOOL_HUB_PATH;
    std::string const folder_argument = folder.path().string();
    std::string const collected = "1100";
    char* argv[] = { const_cast<char*>(program.c_str()), const_cast<char*>(folder_argument.c_str()),
        const_cast<char*>(collected.c_str()), nullptr };
    ASSERT_EQ(posix_spawn(&hub, program.c_str(), nullptr, nullptr, argv, environ), 0);
    auto const shared_file = folder / "shared.pid";
    auto const own_file = folder / "own.pid";
    // Polls for what the test waits on, never to measure it: the cap only ends a test that
    // would otherwise wait for ever.
    auto eventually = [](const std::function<bool()>& condition) {
        for (int attempt = 0; attempt < 6000 && !condition(); ++attempt)
            std::this_thread::sleep_for(50ms);
        return condition();
    };
    bool const started = eventually([&] { return (read_pid(shared_file) && read_pid(own_file)) || !process_running(hub); });
    ::kill(hub, SIGKILL);
    int status = 0;
    ::waitpid(hub, &status, 0);
    ASSERT_TRUE(started && read_pid(shared_file) && read_pid(own_file)) << "the hub ended before its tools ran";

    for (auto const& file : { shared_file, own_file }) {
        pid_t const tool = *read_pid(file);
        EXPECT_TRUE(eventually([&] { return !process_running(tool); })) << file.filename() << " outlived the hub that ran it";
        if (process_running(tool))
            ::kill(tool, SIGKILL);
    }
}
