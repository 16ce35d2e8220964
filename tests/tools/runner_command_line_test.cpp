// quillfrost-hub-invoke's own command line, as a person at a terminal meets it: --help,
// --version, and the refusals that point to them.

#include "app/build_settings.hpp"
#include "support/minisign_key.hpp"
#include "support/stand_in_tools.hpp"
#include "support/temporary_folder.hpp"
#include "sys/process/process.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// Runs the built runner to its end and hands back its exit code and both outputs. If it cannot be
// started, the failure is recorded and a default result is returned, so callers need no check of
// their own.
ProcessResult run_invoke(const std::vector<std::string>& arguments)
{
    auto ran = run_process({ .program = (binary_dir() / "quillfrost-hub-invoke").string(), .arguments = arguments });
    if (!ran) {
        ADD_FAILURE() << "cannot start the runner: " << ran.message();
        return {};
    }
    return *ran;
}

// Looks for one line that both begins with start and ends with rest. What lies between is free, so
// the help may change the width of its columns without breaking the callers.
bool has_line_starting(const std::string& text, const std::string& start, const std::string& rest)
{
    // In "a\nbc" the first round takes "a" and moves begin to 2. The second finds no newline,
    // takes "bc" and sets begin to 4, the size, which ends the loop. A last line without a newline
    // is therefore still examined, and an empty text gives false.
    for (size_t begin = 0; begin < text.size();) {
        auto end = text.find('\n', begin);
        auto line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (line.starts_with(start) && line.ends_with(rest))
            return true;
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    return false;
}

}

TEST(RunnerCommandLine, AnswersEachFormOfItsCommandLine)
{
    TemporaryFolder root;
    auto config = (root / "config.json").string();
    // The smallest valid config. The rows with `--config` and those without expect the same build
    // id, so this file must change nothing in the answer.
    write_file(config, "{}");
    // Read from the shipped settings so that a new version number needs no edit in the rows below.
    auto const version = shipped_build_settings().version;
    // Fetched once as the reference for the help rows. Its first line is asserted at once, since
    // an empty or wrong reference would make those rows meaningless.
    auto const help = run_invoke({ "--help" }).standard_output;
    ASSERT_TRUE(help.starts_with("usage: quillfrost-hub-invoke [--config FILE] COMMAND [ARGS-JSON]\n")) << help;

    // Options are read up to the command: `-h` after `--config FILE` still gives the help, but
    // `--config` or `--help` after `get_build_id` is refused. The unknown command is the one row
    // that fills both outputs, a JSON string on standard output for a calling program and an
    // explanation on standard error for a person.
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        std::string standard_output; // exactly, or the help when "(help)"
        std::string error_part; // standard error holds it; empty: standard error is empty
    } const cases[] = {
        { { "--help" }, 0, "(help)", "" },
        { { "-h" }, 0, "(help)", "" },
        { { "--config", config, "-h" }, 0, "(help)", "" },
        { { "--version" }, 0, version + "\n", "" },
        { { "--config", config, "get_build_id" }, 0, "\"" + version + "|2026-06-17T21\"\n", "" },
        { { "get_build_id", "{}" }, 0, "\"" + version + "|2026-06-17T21\"\n", "" },
        { { "no_such_command" }, 2, "\"Command no_such_command not found\"\n",
            "unknown command `no_such_command`; `quillfrost-hub-invoke --help` lists the commands" },
        { { "get_build_id", "--config", config }, 2, "", "options come before the command: `--config` after `get_build_id`" },
        { { "get_build_id", "{}", "--help" }, 2, "", "options come before the command: `--help` after `get_build_id`" },
        { { "get_build_id", "{}", "{}" }, 2, "", "expected a command and at most one JSON argument object" },
        { { "--verbose", "get_build_id" }, 2, "", "unknown option `--verbose`" },
        { { "--config" }, 2, "", "`--config` needs a FILE" },
        { { "--config", config, "--config", config, "get_build_id" }, 2, "", "`--config` is given twice" },
        { {}, 2, "", "expected a command and at most one JSON argument object" },
    };
    for (auto const& c : cases) {
        // Collects the arguments into one string, so that a failure shows which command line it
        // belongs to.
        std::string name;
        for (auto const& argument : c.arguments)
            name += argument + " ";
        auto ran = run_invoke(c.arguments);
        EXPECT_EQ(ran.exit_code, c.exit_code) << name << ran.standard_error;
        // "(help)" stands for the whole reference text; any other value is compared exactly,
        // including its final newline.
        EXPECT_EQ(ran.standard_output, c.standard_output == "(help)" ? help : c.standard_output) << name;
        if (c.error_part.empty()) {
            EXPECT_EQ(ran.standard_error, "") << name;
            continue;
        }
        EXPECT_NE(ran.standard_error.find(c.error_part), std::string::npos) << name << ran.standard_error;
        // Asked of every failing row on top of its own text: a refusal must also lead the reader
        // to the help.
        EXPECT_NE(ran.standard_error.find("--help"), std::string::npos) << name << ran.standard_error;
    }
}

TEST(RunnerCommandLine, HelpListsEveryCommandWithItsKeysAndEveryConfigKey)
{
    auto const help = run_invoke({ "--help" }).standard_output;
    // Written out by hand, so a new command needs its own row here. The keys are compared as the
    // end of the help line, in the order the help gives them.
    struct Command {
        const char* name;
        const char* keys;
    } const commands[] = {
        { "launch_app", "appId" },
        { "install_app", "appId, token, cfAccessToken" },
        { "get_build_id", "(no arguments)" },
        { "show_offline", "returnTo" },
        { "check_updates", "token" },
        { "get_hub_version", "token" },
        { "workstation_check", "(no arguments)" },
        { "get_installed_apps", "(no arguments)" },
        { "install_hub_update", "token" },
        { "plugin:updater|check", "headers, timeout, proxy, target, allowDowngrades" },
        { "plugin:updater|download", "rid, onEvent, headers, timeout" },
        { "plugin:updater|install", "updateRid, bytesRid" },
        { "plugin:updater|download_and_install", "rid, onEvent, headers, timeout" },
        { "plugin:shell|open", "path" },
    };
    // The space after the name matters: without it `plugin:updater|download` would also match the
    // line of `plugin:updater|download_and_install`.
    for (auto const& command : commands)
        EXPECT_TRUE(has_line_starting(help, std::string("  ") + command.name + " ", command.keys)) << command.name << "\n"
                                                                                                   << help;

    // The type is the end of the line, so "string" does not accept "array of strings", which ends
    // in an s.
    struct ConfigKey {
        const char* name;
        const char* type;
    } const keys[] = {
        { "remoteUrl", "string" },
        { "downloadsOrigin", "string" },
        { "qaDownloadsOrigin", "string" },
        { "installerPublicKey", "string" },
        { "teamId", "string" },
        { "updaterEndpoints", "array of strings" },
        { "updaterPublicKey", "string" },
        { "dangerousInsecureTransportProtocol", "boolean" },
        { "caFile", "string" },
        { "applicationsDir", "string" },
        { "systemRoot", "string" },
        { "toolsPath", "string" },
        { "dataDir", "string" },
        { "executablePath", "string" },
        { "version", "string" },
    };
    // The same match as for the commands; here the space after the name keeps a key from matching
    // a longer key that begins with it.
    for (auto const& key : keys)
        EXPECT_TRUE(has_line_starting(help, std::string("  ") + key.name + " ", key.type)) << key.name << "\n" << help;
}

TEST(RunnerCommandLine, ArgumentsNestedDeeperThanOutsideJsonMayGoAreRefusedBeforeTheCommandRuns)
{
    // The arguments object is the first level.
    auto arguments_nested
        = [](size_t depth) { return R"({"deep":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}"; };
    // The answer of a run that is let through. The unknown key `deep` does no harm to it, so the
    // row at 128 levels differs from the one at 129 in nothing but depth.
    auto const build_id = "\"" + shipped_build_settings().version + "|2026-06-17T21\"\n";
    // The limit lies between 128 and 129: depth 128 is the object and 127 arrays and passes, depth
    // 129 has one array more and is refused. A depth must be at least 1, since the helper
    // subtracts one from an unsigned number. The `install_app` row gives no appId and is still
    // refused for its depth, so the nesting is reported before a missing key.
    struct Case {
        const char* command;
        size_t depth;
        int exit_code;
        std::string standard_output;
    } const cases[] = {
        { "get_build_id", 50'000, 2, "\"invalid args for command `get_build_id`: recursion limit exceeded\"\n" },
        { "install_app", 50'000, 2, "\"invalid args for command `install_app`: recursion limit exceeded\"\n" },
        { "plugin:updater|check", 50'000, 2, "\"invalid args for command `plugin:updater|check`: recursion limit exceeded\"\n" },
        { "show_offline", 50'000, 2, "\"invalid args for command `show_offline`: recursion limit exceeded\"\n" },
        { "get_build_id", 128, 0, build_id },
        { "get_build_id", 129, 2, "\"invalid args for command `get_build_id`: recursion limit exceeded\"\n" },
    };
    for (auto const& c : cases) {
        auto ran = run_invoke({ c.command, arguments_nested(c.depth) });
        EXPECT_EQ(ran.exit_code, c.exit_code) << c.command << " " << c.depth << ": " << ran.standard_error;
        EXPECT_EQ(ran.standard_output, c.standard_output) << c.command << " " << c.depth;
        // Standard error stays empty even for the refusals: bad arguments are answered as a JSON
        // string on standard output, unlike the usage errors of the command line itself.
        EXPECT_EQ(ran.standard_error, "") << c.command << " " << c.depth;
    }
}

TEST(RunnerCommandLine, AConfigNestedDeeperThanOutsideJsonMayGoIsAUsageError)
{
    TemporaryFolder root;
    auto config = (root / "config.json").string();
    // An object around 50,000 arrays. The value would be wrong for `remoteUrl` in any case, since
    // that key takes a string, but the depth is what must be reported.
    write_file(config, R"({"remoteUrl":)" + std::string(50'000, '[') + std::string(50'000, ']') + "}");
    auto ran = run_invoke({ "--config", config, "get_build_id" });
    EXPECT_EQ(ran.exit_code, 2) << ran.standard_error;
    // Here the refusal goes to standard error alone and names the file, whereas arguments nested
    // too deeply are answered on standard output.
    EXPECT_EQ(ran.standard_output, "");
    EXPECT_NE(ran.standard_error.find(config + " is not JSON: recursion limit exceeded"), std::string::npos)
        << ran.standard_error;
}

// A config that is not a small regular file would hang the runner (a FIFO with no writer) or
// fill its memory (/dev/zero, a huge file); it is refused as bad usage, naming the file.
TEST(RunnerCommandLine, AConfigThatIsNotASmallRegularFileIsRefused)
{
    TemporaryFolder root;
    auto const version = shipped_build_settings().version;
    auto path = [&](const char* name) { return (root / name).string(); };
    // 1 << 20 is 1,048,576 bytes, the 1 MiB named in the message. A file of exactly this size is
    // still accepted.
    size_t const most = 1 << 20;
    // Makes a valid config of exactly size bytes: the two braces and size - 2 spaces. Size must be
    // at least 2, or the unsigned subtraction wraps round.
    auto padded = [&](const char* name, size_t size) {
        write_file(path(name), "{}" + std::string(size - 2, ' '));
        return path(name);
    };
    // Extends the file by resizing, which fills it with zero bytes and on most file systems takes
    // up no disk space. The 200 MiB file is thus cheap to make, and it must be refused for its
    // size, not for the zeros in it.
    auto sparse = [&](const char* name, uintmax_t size) {
        write_file(path(name), "{}");
        std::filesystem::resize_file(path(name), size);
        return path(name);
    };
    std::filesystem::create_directory(path("folder"));
    // Nobody ever opens this FIFO for writing, so a runner that simply opened it to read would
    // wait forever.
    EXPECT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);

    // The files are made while this table is initialised, before the first run starts.
    struct Case {
        std::string config;
        int exit_code;
        std::string expected; // on standard output when the run succeeds, else on standard error
    } const cases[] = {
        // JSON allows white space after the value, and the file is read to the last byte.
        { padded("at-the-limit.json", most), 0, "\"" + version + "|2026-06-17T21\"\n" },
        { padded("past-the-limit.json", most + 1), 2, ": larger than 1 MiB" },
        { sparse("huge.json", uintmax_t(200) << 20), 2, ": larger than 1 MiB" },
        { path("fifo"), 2, ": not a regular file" },
        { "/dev/zero", 2, ": not a regular file" },
        { path("folder"), 2, ": not a regular file" },
        { path("missing.json"), 2, ": No such file or directory" },
    };
    for (auto const& c : cases) {
        // Names the config in every failure of this round, including the checks that print nothing
        // of their own.
        SCOPED_TRACE(c.config);
        // The cap only turns a hang into a failure; no run comes near it.
        auto ran = run_process({ .program = (binary_dir() / "quillfrost-hub-invoke").string(),
            .arguments = { "--config", c.config, "get_build_id" },
            .time_limit = std::chrono::seconds(60) });
        // Must stop the test on failure, because the lines below reach into the result.
        ASSERT_TRUE(ran) << ran.message();
        EXPECT_FALSE(ran->timed_out);
        EXPECT_EQ(ran->exit_code, c.exit_code) << ran->standard_error;
        if (c.exit_code == 0) {
            EXPECT_EQ(ran->standard_output, c.expected);
            continue;
        }
        // The command must not have run: a refused config leaves no build id on standard output.
        EXPECT_EQ(ran->standard_output, "");
        EXPECT_NE(ran->standard_error.find("cannot read the config file " + c.config + c.expected), std::string::npos)
            << ran->standard_error;
    }
}
