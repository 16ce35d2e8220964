#include "sys/text/text.hpp"
#include "sys/text/utf8.hpp"
#include "workstation/tool_text.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace quillfrost_hub;
using namespace quillfrost_hub::workstation;

TEST(ToolText, FirstLineIsTheFirstNonBlankLineTrimmed)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    } const cases[] = {
        { "plain", "14.6.1\n", "14.6.1" },
        { "blank lines, padding and CRLF", "\n   \n\t\r\n   14.6.1  \r\n23G93\r\n", "14.6.1" },
        { "no final line feed", "23G93", "23G93" },
        { "Unicode spaces trimmed", "\xC2\xA0\xE2\x80\x83true\xE3\x80\x80\n", "true" },
        { "inner spaces kept", "  System Integrity Protection status: enabled.  \n",
            "System Integrity Protection status: enabled." },
        { "empty", "", std::nullopt },
        { "only breaks and spaces", "\n\r\n  \n\t\n \r", std::nullopt },
        { "carriage return alone is white space", "\r", std::nullopt },
    };
    // A carriage return counts as white space, so CRLF text leaves none behind and a line holding
    // only "\r" is passed over. In the second case three blank lines are skipped and the fourth
    // gives "14.6.1". Trimming here covers Unicode spaces too, such as the no-break space that
    // run() keeps.
    for (auto const& c : cases)
        EXPECT_EQ(first_line(c.text), c.expected) << c.name;
    std::string long_line(5000, 'x');
    EXPECT_EQ(first_line("\n" + long_line + "\n"), long_line) << "no length cap";
    // The size also guards the method: a search that recursed once for each blank line would run
    // out of stack here.
    EXPECT_EQ(first_line(std::string(3000000, '\n') + " \t14.6.1\r\n" + std::string(3000000, '\n')), "14.6.1")
        << "millions of blank lines around the answer";
}

TEST(ToolText, EachTrimmedLineIsVisitedUntilTheVisitorStops)
{
    std::vector<std::string> seen;
    // Unlike first_line, this visits blank lines, as an empty view. The visitor stores the line
    // before it returns false, so "stop" is seen and "never" is not.
    for_each_trimmed_line(" a \r\n\n\tb\nstop\nnever", [&](std::string_view line) {
        seen.emplace_back(line);
        return line != "stop";
    });
    EXPECT_EQ(seen, (std::vector<std::string> { "a", "", "b", "stop" }));
    seen.clear();
    for_each_trimmed_line("last piece without a break", [&](std::string_view line) {
        seen.emplace_back(line);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string> { "last piece without a break" }));
}

TEST(ToolText, FieldTakesTheValueAfterALabelUpToACommaOrTheLabelAgain)
{
    std::string two_fifty(250, 'v');
    std::string two_hundred_e_acute;
    // Two bytes each, so the 200 characters take 400 bytes and a cut that counted bytes would keep
    // only half of them.
    for (int i = 0; i < 200; ++i)
        two_hundred_e_acute += "\xC3\xA9";
    struct Case {
        const char* name;
        std::string line;
        std::string label;
        std::optional<std::string> expected;
    } const cases[] = {
        { "title", "Title: macOS Sonoma 14.7, Version: 14.7, Size: 1591348KiB,", "Title:", "macOS Sonoma 14.7" },
        { "version", "Title: macOS Sonoma 14.7, Version: 14.7, Size: 1591348KiB,", "Version:", "14.7" },
        { "last pair without a comma", "Title: Safari, Version: 18.0", "Version:", "18.0" },
        { "label missing", "Title: Safari, Size: 10KiB", "Version:", std::nullopt },
        { "only spaces before the comma", "Title:   , Version: 1", "Title:", std::nullopt },
        { "label at the very end", "Version:", "Version:", std::nullopt },
        { "label twice", "Title: first part Title: second", "Title:", "first part" },
        { "label twice with a comma first", "Title: a, b Title: c", "Title:", "a" },
        { "case-sensitive", "title: lower", "Title:", std::nullopt },
        { "250 characters cut to 200", "Title: " + two_fifty, "Title:", two_fifty.substr(0, 200) },
        { "cut counts characters, not bytes", "Title: " + two_hundred_e_acute + "\xC3\xA9\xC3\xA9",
            "Title:", two_hundred_e_acute },
        { "label right after the comma", "Title: a,Title: b", "Title:", "a" },
        { "label right before the comma", "Title: a Title:, b", "Title:", "a" },
        { "long value: its first 200 characters", "Version: " + std::string(3000000, 'v') + ", Size: 1",
            "Version:", std::string(200, 'v') },
    };
    // The value ends at whichever comes first, a comma or the label again: "Title: a, b Title: c"
    // stops at the comma and "Title: a Title:, b" at the second label, both giving "a". It is then
    // trimmed, and a value with nothing left counts as missing.
    for (auto const& c : cases)
        EXPECT_EQ(field(c.line, c.label), c.expected) << c.name;
}

TEST(ToolText, CombinedOutputAlwaysHasTheLineFeedBetween)
{
    // The line feed is there even when a stream is empty, and the exit code plays no part. The
    // leading break in "\nerr" does not hide the text from first_line, which skips blank lines.
    EXPECT_EQ(combined_output({ "out", "err", 0 }), "out\nerr");
    EXPECT_EQ(combined_output({ "", "err", 1 }), "\nerr");
    EXPECT_EQ(combined_output({ "out", "", 0 }), "out\n");
    EXPECT_EQ(combined_output({ "", "", std::nullopt }), "\n");
}

TEST(ToolText, Utf8IsJudgedOnTheWholeStream)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    } const cases[] = {
        { "empty", "", true },
        { "ASCII", "assessments enabled\n", true },
        { "two, three and four bytes", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", true },
        { "highest scalar", "\xF4\x8F\xBF\xBF", true },
        { "stray continuation", "a\x80", false },
        { "cut off at the end", "\xE2\x80", false },
        { "overlong slash", "\xC0\xAF", false },
        { "overlong three bytes", "\xE0\x80\xAF", false },
        { "surrogate", "\xED\xA0\x80", false },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false },
        { "0xFF", "\xFF", false },
    };
    // The accepted and refused cases sit on both sides of a border: F4 8F BF BF is U+10FFFF, the
    // last code point, and F4 90 80 80 would be the one after it.
    for (auto const& c : cases)
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(ToolText, TextCutAtAnyByteKeepsOnlyItsWholeCharacters)
{
    // One character of each length: their ends are at bytes 1, 3, 6 and 10.
    std::string const text = "a\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80";
    // Indexed by the cut, one entry for each cut from 0 to 10. A cut at 5 holds the first two
    // characters and two of the three bytes of the next, so 3 bytes are kept.
    size_t const whole_at[] = { 0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10 };
    for (size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(whole_characters_length(std::string_view(text).substr(0, cut)), whole_at[cut]) << "cut at " << cut;
}

TEST(ToolText, Utf8IsJudgedTheSameWhateverThePieces)
{
    struct Case {
        std::string bytes;
        bool valid;
    } const cases[] = {
        { "caf\xC3\xA9 \xF0\x9F\x98\x80", true }, { "ok\xE0\x80\xAF", false }, // overlong
        { "\xED\xA0\x80", false }, // surrogate
        { "\xE2\x80", false }, // cut off
    };
    for (auto const& c : cases) {
        // The splits at 0 and at the full size feed an empty piece, and those between can fall
        // inside a character, so the validator has to remember an unfinished one. The answer is
        // asked for after both pieces, when a character still unfinished makes the text invalid.
        for (size_t split = 0; split <= c.bytes.size(); ++split) {
            Utf8Validator validator;
            validator.feed(std::string_view(c.bytes).substr(0, split));
            validator.feed(std::string_view(c.bytes).substr(split));
            EXPECT_EQ(validator.valid(), c.valid) << c.bytes << " split at " << split;
        }
    }
}
