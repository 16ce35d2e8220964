#include "stand_in_root.hpp"
#include "sys/process/task_runtime.hpp"
#include "workstation/tool_runner.hpp"

#include <gtest/gtest.h>
#include <system_error>

using namespace quillfrost_hub;
using namespace quillfrost_hub::workstation;
using namespace std::chrono_literals;
using quillfrost_hub::testing::process_exists;
using quillfrost_hub::testing::process_running;
using quillfrost_hub::testing::read_pid;
using quillfrost_hub::testing::TemporaryFolder;
using quillfrost_hub::testing::write_script;

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so the folder and the counter start
// afresh and one test's pid files cannot be mistaken for another's.
class ToolRunner : public ::testing::Test {
protected:
    // The counter goes up before use, so the scripts are named tool1, tool2 and so on, and a test
    // that loops over a table gets a new file for each case.
    std::string script(const std::string& body) { return write_script(m_folder / ("tool" + std::to_string(++m_count)), body); }
    std::filesystem::path file(const std::string& name) const { return m_folder / name; }
    // For pasting a path into a script body: the single quotes stop bash from splitting or
    // expanding it, provided the path holds no single quote itself.
    std::string quoted(const std::string& name) const { return "'" + file(name).string() + "'"; }

private:
    TemporaryFolder m_folder;
    int m_count { 0 };
};

}

TEST_F(ToolRunner, ReturnsBothStreamsAndTheExitStatus)
{
    struct Case {
        const char* name;
        const char* body;
        const char* standard_output;
        const char* standard_error;
        // No value means that a signal ended the tool, so there was no exit status to report.
        std::optional<int> exit_code;
    } const cases[] = {
        { "success", "echo 14.6.1", "14.6.1\n", "", 0 },
        { "status 1 with both texts", "echo false; echo 'oops' >&2; exit 1", "false\n", "oops\n", 1 },
        { "standard error only", "echo 'assessments disabled' >&2; exit 1", "", "assessments disabled\n", 1 },
        { "status 255", "exit 255", "", "", 255 },
        { "killed by a signal from outside", "echo before; kill -KILL $$", "before\n", "", std::nullopt },
        { "not UTF-8 on standard output only", "printf 'ok\\xff\\n'; echo fine >&2", "", "fine\n", 0 },
        { "not UTF-8 on standard error only", "echo fine; printf '\\xc0\\xaf' >&2", "fine\n", "", 0 },
        { "multi-byte UTF-8 kept", "printf 'caf\\xc3\\xa9 \\xe2\\x80\\x94'", "caf\xC3\xA9 \xE2\x80\x94", "", 0 },
        { "standard input is the null device", "cat; readlink /proc/self/fd/0", "/dev/null\n", "", 0 },
    };
    for (auto const& c : cases) {
        // A tool that fails or is killed by someone else still gives a result; only its exit code
        // tells the difference. A stream that is not UTF-8 comes back empty while the other one is
        // kept. The `cat` case ends at once because the null device is at its end from the start.
        auto output = run(script(c.body), {}, 10s);
        ASSERT_TRUE(output) << c.name;
        EXPECT_EQ(output->standard_output, c.standard_output) << c.name;
        EXPECT_EQ(output->standard_error, c.standard_error) << c.name;
        EXPECT_EQ(output->exit_code, c.exit_code) << c.name;
    }
}

TEST_F(ToolRunner, PassesEachArgumentAsItIsWithoutAShell)
{
    // printf repeats its format for each argument, so the script's own path and the six arguments
    // take one bracketed line each. With a shell in between, $HOME would be expanded, the quotes
    // around q removed and the empty argument lost.
    auto output = run(script("printf '[%s]\\n' \"$0\" \"$@\""), { "read", "a b", "$HOME", "'q'", "", "*" }, 10s);
    ASSERT_TRUE(output);
    // The first line is the script's path as the tool saw it. It is taken from the output itself,
    // so the comparison below covers the arguments and the last check covers the path.
    auto expected_program = output->standard_output.substr(0, output->standard_output.find('\n'));
    EXPECT_EQ(output->standard_output, expected_program + "\n[read]\n[a b]\n[$HOME]\n['q']\n[]\n[*]\n");
    EXPECT_NE(expected_program.find("/tool"), std::string::npos);
}

TEST_F(ToolRunner, ProgramThatCannotStartGivesNoResult)
{
    // A long limit: waiting for it would hang the test instead of passing.
    EXPECT_FALSE(run(file("missing").string(), {}, 600s));
    // A file made through ofstream has no execute permission, so it exists but cannot be started.
    auto not_executable = file("plain.txt");
    std::ofstream(not_executable) << "echo hello\n";
    EXPECT_FALSE(run(not_executable.string(), {}, 600s));
    EXPECT_FALSE(run(file("").string(), {}, 600s));
}

// exec keeps the pid, so the numbers in both pid files belong to the sleeps themselves. An ignored
// signal stays ignored across exec and in child processes, so SIGTERM ends neither of them.
TEST_F(ToolRunner, ToolPastItsLimitIsKilledAndReapedWithWhatItStarted)
{
    // It ignores SIGTERM, prints first, and leaves a helper of its own holding the pipes.
    auto tool = script("trap '' TERM; echo $$ > " + quoted("tool.pid") + "; echo partial; (exec sleep 300) & echo $! > "
        + quoted("helper.pid") + "; exec sleep 300");
    auto started = std::chrono::steady_clock::now();
    auto output = run(tool, {}, 1s);
    // Recorded as a test property but not asserted, since the time past the limit depends on how
    // busy the machine is.
    auto overshoot = std::chrono::steady_clock::now() - started - 1s;
    // The "partial" that was already printed is dropped: a tool stopped at its limit gives no
    // result at all.
    EXPECT_FALSE(output);
    ::testing::Test::RecordProperty(
        "overshoot_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(overshoot).count()));
    auto tool_pid = read_pid(file("tool.pid"));
    auto helper_pid = read_pid(file("helper.pid"));
    ASSERT_TRUE(tool_pid && helper_pid);
    // The tool is a direct child, so it must already be reaped when run() returns; even a zombie
    // fails this check.
    EXPECT_FALSE(process_exists(*tool_pid)) << "the tool was left as a zombie or still runs";
    // The helper is not a child of this process, so another process reaps it at a time the test
    // cannot set. It gets up to 100 waits of 10 ms, about a second, and a zombie counts as
    // stopped.
    for (int i = 0; i < 100 && process_running(*helper_pid); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_running(*helper_pid));
}

// Stopped a short grace after the tool's end, long before the limit: a run that waited for the
// helper would take its five minutes.
TEST_F(ToolRunner, HelperHoldingTheOutputAfterTheToolEndsIsStoppedAfterAShortGrace)
{
    auto tool = script("echo 5272; (trap '' HUP TERM; exec sleep 300) & echo $! > " + quoted("helper.pid") + "; exit 0");
    auto output = run(tool, {}, 600s);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->standard_output, "5272\n");
    EXPECT_EQ(output->exit_code, 0);
    auto helper_pid = read_pid(file("helper.pid"));
    ASSERT_TRUE(helper_pid);
    for (int i = 0; i < 100 && process_running(*helper_pid); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process_running(*helper_pid));
}

TEST_F(ToolRunner, MegabytesOnBothStreamsAreReadWhole)
{
    // Both amounts are far larger than a pipe holds, and the streams are written at the same time.
    // Reading one to its end before the other would leave the tool stuck on the full pipe.
    auto tool = script("head -c 6000000 /dev/zero | tr '\\0' a >&2 & head -c 9000000 /dev/zero | tr '\\0' b; wait");
    auto output = run(tool, {}, 60s);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->standard_output.size(), 9000000u);
    EXPECT_EQ(output->standard_error.size(), 6000000u);
    EXPECT_EQ(output->standard_output.find_first_not_of('b'), std::string::npos);
}

TEST_F(ToolRunner, StreamsAreKeptUpToTheCaptureLimitAndReadToTheirEnd)
{
    // 20 MiB of "b", then 17 MiB of a three-byte character, whose 16 MiB cut falls inside one.
    auto flooding = script("head -c 20971520 /dev/zero | tr '\\0' b; echo end-of-output; "
                           "yes $'\\xe2\\x80\\x94' | tr -d '\\n' | head -c 18000000 >&2; echo done > "
        + quoted("finished"));
    auto output = run(flooding, {}, 120s);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->exit_code, 0) << "the tool was not blocked on a full pipe";
    // The script writes this file after all its output, so its presence shows that the tool ran to
    // its end and was not cut short at the capture limit.
    EXPECT_EQ(std::filesystem::exists(file("finished")), true);
    EXPECT_EQ(output->standard_output.size(), longest_capture);
    EXPECT_EQ(output->standard_output.find_first_not_of('b'), std::string::npos);
    // Integer division rounds down to whole characters: 16777216 / 3 is 5592405, times 3 is
    // 16777215, one byte under the limit.
    EXPECT_EQ(output->standard_error.size(), longest_capture / 3 * 3) << "cut at the end of the last whole character";
    EXPECT_TRUE(output->standard_error.ends_with("\xE2\x80\x94"));

    struct Case {
        const char* name;
        const char* body;
        const char* standard_output;
    } const cases[] = {
        { "white space before the first word is not kept", "printf '\\n \\t\\r\\n\\v\\f  14.6.1 \\n'", "14.6.1 \n" },
        { "a hundred megabytes of line feeds before the answer", "head -c 100000000 /dev/zero | tr '\\0' '\\n'; echo 23G93",
            "23G93\n" },
        { "only white space", "printf '\\n\\n   \\n'", "" },
        { "no-break space is kept: it is not ASCII", "printf '\\xc2\\xa0true\\n'", "\xC2\xA0true\n" },
        // Validity is judged on every byte, also those past the limit.
        { "bytes that are not UTF-8 past the limit", "head -c 17000000 /dev/zero | tr '\\0' a; printf '\\xff'", "" },
        { "a character split across two reads", "printf '\\xe2\\x80'; sleep 0.2; printf '\\x94\\n'", "\xE2\x80\x94\n" },
    };
    // Leading ASCII white space must be dropped before it counts towards the limit, or the hundred
    // megabytes of line feeds would push the answer out. White space after the first word stays.
    // The split character needs the UTF-8 check to carry its state from one read to the next.
    for (auto const& c : cases) {
        auto result = run(script(c.body), {}, 120s);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->standard_output, c.standard_output) << c.name;
        EXPECT_EQ(result->exit_code, 0) << c.name;
    }
}

TEST_F(ToolRunner, ReaderThreadThatCannotStartAbortsAfterEndingTheTool)
{
    // With 1 no reader has started yet; with 2 the first one is already running when the second
    // fails, so it has to be wound up too.
    for (int failing_call : { 1, 2 }) {
        auto pid_file = file("pid" + std::to_string(failing_call));
        int calls = 0;
        ThreadStarter starter = [&](std::function<void()> work) {
            if (++calls == failing_call) {
                // Fail only once the tool has shown its pid, so the test can look for it after.
                for (int i = 0; i < 500 && !read_pid(pid_file); ++i)
                    std::this_thread::sleep_for(10ms);
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::thread(std::move(work));
        };
        auto tool = script("echo $$ > '" + pid_file.string() + "'; exec sleep 300");
        try {
            (void)run(tool, {}, 60s, starter);
            ADD_FAILURE() << "no abort when reader " << failing_call << " could not start";
        } catch (const Panic& panic) {
            // The second half is the system's text for the error code thrown by the starter above.
            EXPECT_EQ(std::string(panic.what()), "failed to spawn thread: Resource temporarily unavailable");
        }
        auto pid = read_pid(pid_file);
        ASSERT_TRUE(pid);
        // Without the clean-up before the abort, the sleep would go on for 300 seconds.
        EXPECT_FALSE(process_exists(*pid)) << "the tool was left running or unreaped";
    }
}
