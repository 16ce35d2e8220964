/*
 * Pins down two small pieces of the install: the exact JSON text of a progress report, compared as
 * a whole string, and the hidden names that keep a bundle apart from others while it is being
 * installed.
 */
#include "commands/install/install_progress.hpp"
#include "commands/install/unique_path.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

using namespace quillfrost_hub;

TEST(InstallProgress, WritesKeysInOrderAndProgressWithAFraction)
{
    // Whole numbers must keep their fraction (0.0 and 1.0, not 0 and 1), small ones use an
    // exponent, quotes are escaped, and the ellipsis stays as it is.
    struct Case {
        InstallProgress progress;
        const char* expected;
    } const cases[] = {
        { { "corvane", "downloading", 0.0, "Downloading Corvane\u2026" },
            "{\"appId\":\"corvane\",\"stage\":\"downloading\",\"progress\":0.0,\"message\":\"Downloading Corvane\u2026\"}" },
        { { "corvane", "downloading", 2.5e-5, "Downloading Corvane\u2026" },
            "{\"appId\":\"corvane\",\"stage\":\"downloading\",\"progress\":2.5e-5,\"message\":\"Downloading Corvane\u2026\"}" },
        { { "lumiel", "verifying", 1.0, "Verifying Lumiel QA\u2026" },
            "{\"appId\":\"lumiel\",\"stage\":\"verifying\",\"progress\":1.0,\"message\":\"Verifying Lumiel QA\u2026\"}" },
        { { "corvane", "error", 0.0, "Download returned 401 Unauthorized: \"denied\"" },
            "{\"appId\":\"corvane\",\"stage\":\"error\",\"progress\":0.0,\"message\":\"Download returned 401 Unauthorized: "
            "\\\"denied\\\"\"}" },
        { { "corvane", "downloading", 0.5, "" },
            "{\"appId\":\"corvane\",\"stage\":\"downloading\",\"progress\":0.5,\"message\":\"\"}" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(install_progress_json(c.progress), c.expected);
}

TEST(UniquePath, JoinsBaseProcessIdAndNanoseconds)
{
    auto first = unique_path("/Applications", ".Corvane.app.installing");
    auto second = unique_path("/Applications", ".Corvane.app.installing");
    EXPECT_EQ(first.parent_path(), "/Applications");
    // A billion seconds after 1970 is 10^18 nanoseconds, which has 19 digits, so a count in
    // seconds or microseconds would be too short to match.
    std::regex const shape("\\.Corvane\\.app\\.installing-" + std::to_string(getpid()) + "-([0-9]{19,})");
    std::smatch match;
    auto name = first.filename().string();
    ASSERT_TRUE(std::regex_match(name, match, shape)) << name;
    // Base and process id are equal in both names, so the number alone must tell two calls in a
    // row apart.
    EXPECT_NE(first, second);
}
