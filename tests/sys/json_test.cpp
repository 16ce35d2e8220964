/*
 * Checks the exact text format_double and to_compact_json produce, including values and bytes that
 * JSON cannot carry as they are.
 */
#include "sys/json.hpp"

#include <gtest/gtest.h>
#include <limits>

using namespace quillfrost_hub;

TEST(FormatDouble, WritesShortestRoundTripTextWithAFractionalPart)
{
    // 0.1 + 0.2 needs all 17 digits to be told apart from 0.3, while 0.5 needs one.
    struct Case {
        double value;
        const char* expected;
    } const cases[] = {
        { 0.0, "0.0" },
        { 1.0, "1.0" },
        { 0.5, "0.5" },
        { 2.5e-5, "2.5e-5" },
        { 0.0001, "0.0001" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { 12.0, "12.0" },
        { 1234.5, "1234.5" },
        { 1e-7, "1.0e-7" },
        { 1e300, "1.0e300" },
        { std::numeric_limits<double>::infinity(), "null" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(format_double(c.value), c.expected) << c.expected;
        if (std::string(c.expected) != "null") {
            // Parsing the text must restore the identical double, so shortening may not round it
            // to a neighbour.
            EXPECT_EQ(std::stod(format_double(c.value)), c.value) << c.expected;
        }
    }
}

TEST(CompactJson, KeepsKeyOrderAndReplacesInvalidUtf8)
{
    Json record;
    record["zeta"] = 1;
    record["alpha"] = nullptr;
    // FF is invalid in UTF-8, so U+FFFD is written in its place.
    record["path"] = std::string("/Apps/\xFF.app");
    EXPECT_EQ(to_compact_json(record), "{\"zeta\":1,\"alpha\":null,\"path\":\"/Apps/\xEF\xBF\xBD.app\"}");
}
