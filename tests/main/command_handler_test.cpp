/*
 * Sends commands by name and JSON arguments through dispatch_command and checks the two separate
 * results: the immediate verdict and the answers given to the responder. A name can be declined as
 * unknown, an invocation refused with a text, or accepted, after which the outcome arrives through
 * the responder. The last test covers the task runtime, where exceptions leaving a task become
 * reports or error results.
 */
#include "main/command_handler.hpp"
#include "shell/headless/headless_hub.hpp"
#include "support/headless_dispatch.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using quillfrost_hub::testing::RecordingResponder;

namespace {

struct Fixture {
    // Dereferencing the result presumes that the shipped settings build a valid configuration. The
    // shell has no main window, so the commands run here must do without one.
    shell::HeadlessHub hub { *build_configuration(shipped_build_settings()),
        { .shell = { .has_main_window = false, .version = "0.1.4", .bundle_identifier = "pro.quillfrost.hub" } } };

    // Runs one command to its end. Each call has its own responder, so answers never mix between
    // invocations. The arguments must be valid JSON, because parsing them would throw otherwise.
    std::pair<shell::Dispatch, std::vector<std::string>> dispatch(const std::string& command, const char* arguments)
    {
        auto responder = std::make_shared<RecordingResponder>();
        auto dispatched = dispatch_command(hub.app(), { command, Json::parse(arguments), responder });
        // Accepted commands may still be working in a task when dispatch returns. Without this
        // wait the answers could be read too early.
        hub.tasks().wait_until_idle();
        return { dispatched, responder->answers() };
    }
};

}

TEST(CommandHandler, BuildIdIsAnsweredAtOnceWhateverTheArguments)
{
    Fixture fixture;
    for (auto const* arguments : { "{}", R"({"x":5})", R"({"appId":null})" }) {
        auto [dispatched, answers] = fixture.dispatch("get_build_id", arguments);
        EXPECT_EQ(dispatched.kind, shell::Dispatch::Kind::Accepted);
        // The recorder writes the verb followed by the value as JSON, hence the inner quotes. The
        // part before the bar is the version given to the fixture's shell.
        EXPECT_EQ(answers, std::vector<std::string> { "resolve \"0.1.4|2026-06-17T21\"" });
    }
}

TEST(CommandHandler, NamesAreMatchedExactly)
{
    Fixture fixture;
    // The variants add a character, change the case, are empty or end in a space. All are
    // declined, which differs from refused: no text is given and the responder stays unused.
    for (auto const* name : { "get_build_idx", "Get_Build_Id", "GET_BUILD_ID", "", "get_build_id " }) {
        auto [dispatched, answers] = fixture.dispatch(name, "{}");
        EXPECT_EQ(dispatched.kind, shell::Dispatch::Kind::Declined) << name;
        EXPECT_TRUE(answers.empty()) << name;
    }
}

TEST(CommandHandler, ArgumentsOfTheWrongKindAreRefusedBeforeTheCommandRuns)
{
    // A required key that is null counts as missing, while an optional one such as token may be
    // null. A value of another kind is refused with the kind that was found, and unknown keys like
    // "extra" are ignored.
    struct Case {
        const char* command;
        const char* arguments;
        const char* refusal; // empty when the invocation is accepted
    } const cases[] = {
        { "launch_app", "{}", "invalid args `appId` for command `launch_app`: command launch_app missing required key appId" },
        { "launch_app", R"({"appId":null})",
            "invalid args `appId` for command `launch_app`: command launch_app missing required key appId" },
        { "launch_app", R"({"appId":5})", "invalid args `appId` for command `launch_app`: expected a string, found a number" },
        { "install_app", R"({"appId":"corvane","token":7})",
            "invalid args `token` for command `install_app`: expected a string, found a number" },
        { "install_app", R"({"appId":"corvane","cfAccessToken":{}})",
            "invalid args `cfAccessToken` for command `install_app`: expected a string, found an object" },
        { "check_updates", R"({"token":true})",
            "invalid args `token` for command `check_updates`: expected a string, found a boolean" },
        { "show_offline", R"({"returnTo":[]})",
            "invalid args `returnTo` for command `show_offline`: expected a string, found an array" },
        { "install_app", R"({"appId":"nope","token":null,"extra":1})", "" },
        { "get_installed_apps", R"({"anything":1})", "" },
    };
    Fixture fixture;
    for (auto const& c : cases) {
        auto [dispatched, answers] = fixture.dispatch(c.command, c.arguments);
        // Looks at the first character, so an empty refusal text selects the accepted branch.
        if (*c.refusal) {
            EXPECT_EQ(dispatched.kind, shell::Dispatch::Kind::Refused) << c.arguments;
            EXPECT_EQ(dispatched.refusal, c.refusal);
            EXPECT_TRUE(answers.empty()) << c.arguments;
        } else {
            EXPECT_EQ(dispatched.kind, shell::Dispatch::Kind::Accepted) << c.arguments;
            // Accepted says only that the arguments fit. The command still has to answer exactly
            // once, and what it answers for the id "nope" is left open here.
            EXPECT_EQ(answers.size(), 1u) << c.arguments;
        }
    }
}

TEST(CommandHandler, ShellOpenIsRefusedWithoutTheGrantOrAStringPathAndNeverStartsARefusedAddress)
{
    // Names the shell group but without "open" among its entries, so the refusal shows that the
    // single permission counts, not the group.
    Capability const without_shell { "main", { { "shell", { "execute", "spawn" } }, { "event", { "listen" } } } };
    // Two stages are told apart. A missing permission or a path that is not a string is refused at
    // dispatch with no answer, whereas a forbidden address is accepted first and then rejected
    // through the responder. A null capability grants nothing and gives the same text as one
    // lacking the permission.
    struct Case {
        const Capability* capability;
        const char* arguments;
        shell::Dispatch::Kind kind;
        std::string refusal;
        std::vector<std::string> answers;
    } const cases[] = {
        { &main_capability(), "{}", shell::Dispatch::Kind::Refused,
            "invalid args `path` for command `plugin:shell|open`: expected a string", {} },
        { &main_capability(), R"({"path":null})", shell::Dispatch::Kind::Refused,
            "invalid args `path` for command `plugin:shell|open`: expected a string", {} },
        { &main_capability(), R"({"path":["https://quillfrost.pro"]})", shell::Dispatch::Kind::Refused,
            "invalid args `path` for command `plugin:shell|open`: expected a string", {} },
        { &without_shell, R"({"path":"https://quillfrost.pro/help"})", shell::Dispatch::Kind::Refused,
            shell::permission_error("plugin:shell|open"), {} },
        { nullptr, R"({"path":"https://quillfrost.pro/help"})", shell::Dispatch::Kind::Refused,
            shell::permission_error("plugin:shell|open"), {} },
        { &main_capability(), R"({"path":"file:///etc/passwd"})", shell::Dispatch::Kind::Accepted, "",
            { "reject Not allowed to open this address with the system handler: file:///etc/passwd" } },
        { &main_capability(), R"({"path":"tel:+15550100"})", shell::Dispatch::Kind::Accepted, "",
            { "reject Not allowed to open this address with the system handler: tel:+15550100" } },
    };
    for (auto const& c : cases) {
        // Each row gets a fresh hub because the next line changes its configuration.
        Fixture fixture;
        fixture.hub.configuration().capability = c.capability;
        auto [dispatched, answers] = fixture.dispatch("plugin:shell|open", c.arguments);
        EXPECT_EQ(dispatched.kind, c.kind) << c.arguments;
        EXPECT_EQ(dispatched.refusal, c.refusal) << c.arguments;
        EXPECT_EQ(answers, c.answers) << c.arguments;
    }
}

TEST(TaskRuntime, AnExceptionEscapingATaskIsReportedAsPanicked)
{
    TaskRuntime tasks;
    std::vector<std::string> reports;
    std::mutex mutex;
    tasks.spawn([] { throw Panic("failed to spawn thread: \"x\""); },
        [&](const std::string& text) {
            // The report can arrive on a task's thread, so the list is locked while it grows.
            // After wait_until_idle the task is over and the list is read without the lock.
            std::lock_guard lock(mutex);
            reports.push_back(text);
        });
    tasks.wait_until_idle();
    ASSERT_EQ(reports.size(), 1u);
    // The message is quoted like a string literal, so its own quotes appear escaped.
    EXPECT_EQ(reports[0], "task 1 panicked with message \"failed to spawn thread: \\\"x\\\"\"");

    // A thrown int carries no text, so the report ends after "panicked". The number 2 shows that
    // spawn and run_blocking share one count.
    auto blocking = tasks.run_blocking<int>([]() -> int { throw 42; });
    ASSERT_FALSE(blocking);
    EXPECT_EQ(blocking.message(), "task 2 panicked");
    // A panic in earlier tasks does not stop the runtime from running later ones.
    auto fine = tasks.run_blocking<int>([] { return 7; });
    ASSERT_TRUE(fine);
    EXPECT_EQ(*fine, 7);
}
