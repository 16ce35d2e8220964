/*
 * Checks parse_semver, compare_semver and the text a parsed version gives back. One ordered list
 * yields the comparisons, a short list of canonical texts must come back unchanged, and a table
 * pairs malformed input with the exact reason for its refusal. The first two tests parse through a
 * shared helper that reports a failure itself; the last one calls the parser directly because it
 * wants the failure.
 */
#include "sys/text/semver.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

namespace {

// Uses EXPECT because ASSERT can only return from a void function. After a failed parse the caller
// gets a default Semver and goes on, with the failure already recorded.
Semver version(const char* text)
{
    auto parsed = parse_semver(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.message());
    return parsed ? *parsed : Semver {};
}

}

// Numeric identifiers compare as numbers, so `-2` comes before `-10` although the text order is
// the reverse, and a release stands above its own pre-releases. Build metadata also counts here:
// `0.1.4+2` is above `0.1.4`. The last major number is 2^64 - 1.
TEST(Semver, PrecedenceFollowsSemanticVersioningThenBuildMetadata)
{
    // Each row is strictly lower than the next.
    const char* const ascending[] = {
        "0.1.3",
        "0.1.4-0",
        "0.1.4-2",
        "0.1.4-10",
        "0.1.4-alpha",
        "0.1.4-alpha.1",
        "0.1.4-alpha.beta",
        "0.1.4-beta",
        "0.1.4-beta.2",
        "0.1.4-beta.11",
        "0.1.4-rc.1",
        "0.1.4",
        "0.1.4+2",
        "0.1.4+10",
        "0.1.4+build",
        "0.1.4+build.1",
        "0.1.5",
        "0.2.0-beta.1",
        "0.2.0",
        "0.10.0",
        "1.0.0",
        "18446744073709551615.0.0",
    };
    // Every pair is compared in both directions, not just neighbours, so an order that is not
    // transitive or not antisymmetric fails as well.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        for (size_t k = i + 1; k < std::size(ascending); ++k) {
            EXPECT_LT(compare_semver(version(ascending[i]), version(ascending[k])), 0) << ascending[i] << " < " << ascending[k];
            EXPECT_GT(compare_semver(version(ascending[k]), version(ascending[i])), 0) << ascending[k] << " > " << ascending[i];
        }
        EXPECT_EQ(compare_semver(version(ascending[i]), version(ascending[i])), 0) << ascending[i];
    }
}

TEST(Semver, CanonicalTextRoundTrips)
{
    // The fourth text has a hyphen inside identifiers and a build identifier with leading zeros,
    // `001-a`; both must survive as written.
    for (auto const* text : { "0.1.4", "1.2.3-rc.1", "1.0.0+5", "1.2.3-x-y.0.z+b.001-a", "0.0.0" })
        EXPECT_EQ(version(text).text(), text);
}

TEST(Semver, MalformedVersionsAreRefusedWithTheReason)
{
    // `1.2` and `1.2.` share a message because both run out of input where the patch number is
    // due. The last row has twenty nines, more than 2^64 - 1.
    struct Case {
        const char* text;
        const char* message;
    } const cases[] = {
        { "", "empty string, expected a semver version" },
        { "1", "unexpected end of input while parsing minor version number" },
        { "1.2", "unexpected end of input while parsing patch version number" },
        { "1.2.", "unexpected end of input while parsing patch version number" },
        { "1.2.3.4", "unexpected character '.' after patch version number" },
        { "v1.2.3", "unexpected character 'v' while parsing major version number" },
        { "01.2.3", "invalid leading zero while parsing major version number" },
        { "1.2.3-01", "invalid leading zero in pre-release identifier" },
        { "1.2.3-", "empty identifier segment in pre-release" },
        { "1.2.3+a..b", "empty identifier segment in build metadata" },
        { "1.2.3-rc_1", "unexpected character '_' in pre-release" },
        { "1.2.3 ", "unexpected character ' ' while parsing patch version number" },
        { "99999999999999999999.0.0", "value out of range while parsing major version number" },
    };
    for (auto const& c : cases) {
        auto parsed = parse_semver(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.message(), c.message) << c.text;
    }
}
