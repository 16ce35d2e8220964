// The demo's two programs as a person at a terminal meets them: --help tells how to run them and
// starts nothing, and a command line they cannot run is refused with a pointer to the help.

#include "support/stand_in_tools.hpp"
#include "sys/process/process.hpp"

#include <chrono>
#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

// A program that started its servers, Xvfb or the hub would still be running at the limit.
ProcessResult run_program(const std::string& program, const std::vector<std::string>& arguments)
{
    auto ran
        = run_process({ .program = (binary_dir() / "testbed" / program).string(), .arguments = arguments, .time_limit = 10s });
    // A program that cannot be started is recorded as a failure here, and the default result lets
    // the caller's comparisons run on without a check of their own.
    if (!ran) {
        ADD_FAILURE() << "cannot start " << program << ": " << ran.message();
        return {};
    }
    return *ran;
}

struct Case {
    // The arguments alone, without the program's name; expect_answers puts the name in front for
    // its failure messages.
    std::vector<std::string> arguments;
    int exit_code;
    std::string error_part; // standard error holds it; empty: the help on standard output
};

// Takes the output of one `--help` run as the reference. Rows that ask for help must print exactly
// that text, whatever else is on their command line; the other rows must leave standard output
// empty and explain themselves on standard error.
void expect_answers(const std::string& program, const std::vector<std::string>& options, const std::vector<Case>& cases)
{
    auto const help = run_program(program, { "--help" }).standard_output;
    EXPECT_TRUE(help.starts_with("usage: " + program + " ")) << help;
    // An option counts only at the start of a line, indented by two spaces and followed by a
    // space. A mention in running text is not enough, nor is a longer word that merely begins the
    // same way.
    for (auto const& option : options)
        EXPECT_NE(help.find("\n  " + option + " "), std::string::npos) << option << " is not in\n" << help;

    for (auto const& c : cases) {
        std::string name = program;
        for (auto const& argument : c.arguments)
            name += " " + argument;
        auto ran = run_program(program, c.arguments);
        EXPECT_EQ(ran.exit_code, c.exit_code) << name << "\n" << ran.standard_output << ran.standard_error;
        // An empty error_part marks a help row. Such a row ends here, because the checks below
        // demand an empty standard output.
        if (c.error_part.empty()) {
            EXPECT_EQ(ran.standard_output, help) << name;
            EXPECT_EQ(ran.standard_error, "") << name;
            continue;
        }
        EXPECT_EQ(ran.standard_output, "") << name;
        EXPECT_NE(ran.standard_error.find(c.error_part), std::string::npos) << name << "\n" << ran.standard_error;
        // The pointer to the help must name this very program, in backticks, so a message shared
        // by both programs cannot name the wrong one.
        EXPECT_NE(ran.standard_error.find("`" + program + " --help`"), std::string::npos) << name << "\n" << ran.standard_error;
    }
}

}

TEST(DemoCommandLine, TheSiteExplainsItselfAndRefusesWhatItCannotRun)
{
    // The rows fix the order of reading: `--report --help` gives the help although --content and
    // --page are absent, while `--verbose --help` is refused, as the unknown option comes first.
    // 65536 is one past the highest port.
    expect_answers("quillfrost-demo-site",
        { "--keys DIR", "--content DIR", "--page FILE", "--page-port PORT", "--secure-port PORT", "--throttle BYTES_PER_SECOND",
            "--walk WALK", "--report", "--pause-after STEP", "-h, --help" },
        {
            { { "--help" }, 0, "" },
            { { "-h" }, 0, "" },
            { { "--keys", "keys", "--report", "--help" }, 0, "" },
            { { "--verbose" }, 2, "unknown option `--verbose`" },
            { { "--verbose", "--help" }, 2, "unknown option `--verbose`" },
            { { "--keys" }, 2, "`--keys` needs a value" },
            { { "--page-port", "http" }, 2, "`--page-port` takes a port from 1 to 65535, not `http`" },
            { { "--secure-port", "65536" }, 2, "`--secure-port` takes a port from 1 to 65535, not `65536`" },
            { { "--throttle", "-5" }, 2, "`--throttle` takes a number of bytes per second, not `-5`" },
            { { "--walk", "sideways" }, 2, "unknown walk `sideways`" },
            { {}, 2, "give --keys, --content and --page" },
        });
}

TEST(DemoCommandLine, TheWalkExplainsItselfAndRefusesWhatItCannotRun)
{
    // `--walk` is an option of the site program only, so here it must be unknown. As with the
    // site, a `--help` after a valid option still wins.
    expect_answers("quillfrost-demo-walk", { "--throttle BYTES_PER_SECOND", "-h, --help" },
        {
            { { "--help" }, 0, "" },
            { { "-h" }, 0, "" },
            { { "--throttle", "1000", "--help" }, 0, "" },
            { { "--walk", "road" }, 2, "unknown option `--walk`" },
            { { "--throttle" }, 2, "`--throttle` needs a value" },
            { { "--throttle", "fast" }, 2, "`--throttle` takes a number of bytes per second, not `fast`" },
        });
}
