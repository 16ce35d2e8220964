/*
 * Pins down how JSON is written and read. The writing tests build values or parse none at all and
 * compare exact bytes; the reading tests send text through read_json or read_json_members and
 * write the outcome back with to_compact_json, so order, repeated keys and number forms can be
 * compared as strings. Depth is tested at the limit and one past it, as well as far beyond.
 */
#include "sys/json/json.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

using namespace quillfrost_hub;

TEST(FormatDouble, WritesShortestRoundTripTextWithAFractionalPart)
{
    // Whole values gain ".0", also before an exponent, so 1e300 becomes 1.0e300. JSON has no form
    // for infinity or NaN, which become null.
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
            // Short text must not cost precision: reading it back has to give the very same
            // double. The null rows are skipped because std::stod throws on text without a number.
            EXPECT_EQ(std::stod(format_double(c.value)), c.value) << c.expected;
        }
    }
}

TEST(CompactJson, KeepsKeyOrderAndReplacesInvalidUtf8)
{
    // Keys are added in non-alphabetical order on purpose: a container that sorts its keys would
    // write alpha first and fail the comparison.
    Json record;
    record["zeta"] = 1;
    record["alpha"] = nullptr;
    // The byte FF never occurs in valid UTF-8. The writer puts U+FFFD, the bytes EF BF BD, in its
    // place instead of failing.
    record["path"] = std::string("/Apps/\xFF.app");
    EXPECT_EQ(to_compact_json(record), "{\"zeta\":1,\"alpha\":null,\"path\":\"/Apps/\xEF\xBF\xBD.app\"}");
}

TEST(CompactJson, WritesVerbatimTextInPlaceAsItIs)
{
    Json record;
    record["rid"] = 1;
    // Replacement applies to keys as well as to values.
    record["\xFF"] = "\xFF";
    record["rawJson"] = verbatim_json("{ \"a\" : [1, 2],\n\"a\":\"\\u00e9\" }");
    record["list"] = Json::array({ verbatim_json("[ ]"), 2.5, Json::object() });
    EXPECT_EQ(to_compact_json(record),
        "{\"rid\":1,\"\xEF\xBF\xBD\":\"\xEF\xBF\xBD\",\"rawJson\":{ \"a\" : [1, 2],\n\"a\":\"\\u00e9\" },\"list\":[[ ],2.5,{}]}");
    EXPECT_EQ(to_compact_json(verbatim_json("7")), "7");
}

TEST(ReadJson, KeepsTheWrittenOrderAndEveryValue)
{
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit integer, and stays exact. A 1
    // followed by 400 zeros exceeds the largest double, about 1.8e308, so that text is refused
    // rather than read as infinity.
    struct Case {
        std::string input;
        const char* expected; // compact; empty: refused
    } const cases[] = {
        { R"({"b":1,"a":[true,null,-2,18446744073709551615,2.5,"x"],"c":{"z":{},"y":[]}})",
            R"({"b":1,"a":[true,null,-2,18446744073709551615,2.5,"x"],"c":{"z":{},"y":[]}})" },
        { R"( "text" )", R"("text")" },
        { "[]", "[]" },
        { "{}", "{}" },
        { "7", "7" },
        // A repeated key keeps its first place and its last value, at any depth.
        { R"({"k":1,"j":[{"x":1,"y":2,"x":{"deep":[3]}}],"k":2})", R"({"k":2,"j":[{"x":{"deep":[3]},"y":2}]})" },
        // Integers past 64 bits read as doubles, as long as a double holds them; digits in a string
        // are not a number.
        { R"({"n":[123456789012345678901234567890,-18446744073709551616,1.5],"s":"99999999999999999999"})",
            R"({"n":[1.2345678901234568e+29,-1.8446744073709552e+19,1.5],"s":"99999999999999999999"})" },
        { R"(["\"",184467440737095516160000e-4])", R"(["\"",1.8446744073709552e+19])" },
        { "[1" + std::string(400, '0') + "]", "" },
        { R"({"a":1,)", "" },
        { "[1] [2]", "" },
        { "", "" },
        { "\"\xff\"", "" },
    };
    for (auto const& c : cases) {
        auto read = read_json(c.input);
        // An empty expected text can stand for refusal because a successful read writes at least
        // one character, as with 7.
        if (std::string(c.expected).empty()) {
            ASSERT_FALSE(read) << c.input;
            EXPECT_FALSE(read.message().empty()) << c.input;
        } else {
            ASSERT_TRUE(read) << c.input << ": " << read.message();
            EXPECT_EQ(to_compact_json(*read), c.expected) << c.input;
        }
    }
}

TEST(ReadJson, ARepeatedKeyOfALargeObjectKeepsItsFirstPlaceAndLastValue)
{
    // Large objects find their repeats another way than small ones: keys of one hash and
    // neighbours in the order written both count.
    std::string input = "{";
    // Holds each key once, at its first place, with the value written last: k0 ends as "last"
    // after "first", k7 as [7] after "middle", and k39 as {}.
    std::string expected = "{";
    for (int key = 0; key < 40; ++key) {
        auto member = "\"k" + std::to_string(key) + "\":";
        input += member + std::to_string(key) + ",";
        expected += member + (key == 0 ? "\"last\"" : key == 7 ? "[7]" : key == 39 ? "{}" : std::to_string(key)) + ",";
    }
    // Five repeats follow the 40 distinct keys. Those of k0 and k7 alternate, so a later value has
    // to win even when another key's repeat lies between.
    input += R"("k7":"middle","k39":{},"k0":"first","k7":[7],"k0":"last"})";
    // The trailing comma of the last member becomes the closing brace; the input keeps its comma
    // because the repeats follow it.
    expected.back() = '}';
    auto read = read_json(input);
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(to_compact_json(*read), expected);
}

TEST(ReadJson, ReportsTopLevelKeysAndBoundsNesting)
{
    std::vector<std::string> keys;
    // The callback runs for a repeated key again, although the finished object would hold it once,
    // and the version inside inner is not reported.
    auto read = read_json(R"({"version":"1","inner":{"version":"2"},"version":"3"})",
        { .on_top_level_key = [&keys](const std::string& key) { keys.push_back(key); } });
    ASSERT_TRUE(read);
    EXPECT_EQ(keys, (std::vector<std::string> { "version", "inner", "version" }));

    // Depth counts open brackets, so nested(2) is [[]].
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        size_t depth;
        // The limit is inclusive: 8 levels pass under a limit of 8 and 9 do not. A value above
        // json_nesting_limit does not raise the ceiling.
        size_t limit;
        bool read;
    } const cases[] = {
        { 8, 8, true },
        { 9, 8, false },
        { json_nesting_limit, json_nesting_limit, true },
        { json_nesting_limit + 1, json_nesting_limit, false },
        // No reader may ask for more depth than any outside JSON may have.
        { json_nesting_limit + 1, 1000, false },
        { 200000, json_nesting_limit, false },
    };
    for (auto const& c : cases) {
        auto read = read_json(nested(c.depth), { .nesting_limit = c.limit });
        ASSERT_EQ(bool(read), c.read) << c.depth << " in " << c.limit;
        if (!c.read) {
            EXPECT_EQ(read.message(), json_nesting_error) << c.depth << " in " << c.limit;
        }
    }
}

TEST(ReadJsonMembers, ReadsEachNamedMemberOnItsOwnAndLeavesOutOneNestedTooDeep)
{
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        // Depth is counted from the member's own value, not from the object around it: an array of
        // exactly json_nesting_limit levels under "a" is still read.
        std::string input;
        std::optional<std::string> read; // compact; none: refused
        // Named members left out for their depth. The call itself still succeeds, and the other
        // members are read.
        std::vector<std::string> too_deep;
    } const cases[] = {
        { R"({"b":[1],"c":3,"a":{"x":null}})", R"({"a":{"x":null},"b":[1]})", {} },
        { R"({"c":3})", "{}", {} },
        { R"({"a":1,"b":2,"a":{"last":true}})", R"({"a":{"last":true},"b":2})", {} },
        { R"({"a":)" + nested(json_nesting_limit) + R"(,"b":"x"})", R"({"a":)" + nested(json_nesting_limit) + R"(,"b":"x"})",
            {} },
        { R"({"a":)" + nested(json_nesting_limit + 1) + R"(,"b":"x"})", R"({"b":"x"})", { "a" } },
        { R"({"a":{"deep":)" + nested(200000) + R"(},"b":"x"})", R"({"b":"x"})", { "a" } },
        // Only the last value of a key counts, and a member not named may be as deep as it is.
        { R"({"a":)" + nested(200000) + R"(,"a":1,"c":)" + nested(200000) + "}", R"({"a":1})", {} },
        { R"({"a":1,"a":)" + nested(json_nesting_limit + 1) + "}", "{}", { "a" } },
        { R"(["a","b"])", std::nullopt, {} },
        { R"({"a":1)", std::nullopt, {} },
        { "{\"a\":1,\"c\":\"\xff\"}", std::nullopt, {} },
    };
    for (auto const& c : cases) {
        // Members outside this list are left out of the result but must still be valid: a bad
        // UTF-8 byte in "c" refuses the whole text. In the result "a" comes before "b" even where
        // "b" was written first.
        auto members = read_json_members(c.input, { "a", "b" });
        // Some inputs hold hundreds of thousands of brackets, so failure messages show only the
        // start.
        auto const name = c.input.substr(0, 60);
        ASSERT_EQ(bool(members), bool(c.read)) << name;
        // A refused row has neither members nor an expected text to dereference.
        if (!members)
            continue;
        EXPECT_EQ(to_compact_json(members->read), *c.read) << name;
        EXPECT_EQ(members->too_deep, c.too_deep) << name;
    }
}
