#include "updater/release_document.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::updater;

namespace {

Result<ReleaseDocument> read_document(const std::string& text)
{
    auto feed = parse_feed_json(text);
    if (!feed)
        return feed.error();
    return read_release_document(*feed);
}

const std::vector<std::string> darwin_keys = { "darwin-x86_64-app", "darwin-x86_64" };

}

TEST(ReleaseDocument, ReadsBothFormsAndKeepsTheRawDocument)
{
    auto flat = read_document(R"({"version":"vv1.2.3","notes":"Fixes","pub_date":"2026-06-17T21:00:00Z","url":"https://h/p.tar.gz","signature":"c2ln","extra":[1]})");
    ASSERT_TRUE(flat) << flat.message();
    EXPECT_EQ(flat->version.text(), "1.2.3");
    EXPECT_EQ(flat->notes, "Fixes");
    EXPECT_EQ(flat->pub_date, "2026-06-17T21:00:00Z");
    EXPECT_FALSE(flat->platforms);
    EXPECT_EQ(flat->raw.dump(), R"({"version":"vv1.2.3","notes":"Fixes","pub_date":"2026-06-17T21:00:00Z","url":"https://h/p.tar.gz","signature":"c2ln","extra":[1]})");
    auto flat_package = choose_package(*flat, darwin_keys, false);
    ASSERT_TRUE(flat_package);
    EXPECT_EQ(flat_package->platform_key, "darwin-x86_64-app");
    EXPECT_EQ(flat_package->url, "https://h/p.tar.gz");

    // "name" spells "version"; platforms win over the top-level url, which is not even read.
    auto with_platforms = read_document(R"({"name":"0.2.0","notes":null,"pub_date":null,"url":"not a url",
        "platforms":{"darwin-x86_64":{"url":"https://h/plain","signature":"b"},"darwin-x86_64-app":{"url":"https://h/app","signature":"a"}}})");
    ASSERT_TRUE(with_platforms) << with_platforms.message();
    EXPECT_FALSE(with_platforms->notes);
    auto package = choose_package(*with_platforms, darwin_keys, false);
    ASSERT_TRUE(package) << package.message();
    EXPECT_EQ(package->platform_key, "darwin-x86_64-app");
    EXPECT_EQ(package->url, "https://h/app");
    EXPECT_EQ(package->signature, "a");

    auto plain_only = read_document(R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"https://h/plain","signature":"b"}}})");
    ASSERT_TRUE(plain_only);
    EXPECT_EQ(choose_package(*plain_only, darwin_keys, false)->url, "https://h/plain");
}

TEST(ReleaseDocument, RefusesDocumentsThatBreakARule)
{
    struct Case {
        const char* name;
        const char* document;
        const char* message;
    } const cases[] = {
        { "no version", R"({"url":"https://h/p","signature":"s"})", "missing field `version`" },
        { "version and name", R"({"version":"1.0.0","name":"1.0.0","url":"https://h/p","signature":"s"})", "duplicate field `version`" },
        { "version twice", R"({"version":"1.0.0","version":"2.0.0","url":"https://h/p","signature":"s"})", "duplicate field `version`" },
        { "number version", R"({"version":1,"url":"https://h/p","signature":"s"})",
            "invalid type: integer `1`, expected a semver version string" },
        { "float version", R"({"version":1.5})", "invalid type: floating point `1.5`, expected a semver version string" },
        { "not semver", R"({"version":"1.2","url":"https://h/p","signature":"s"})",
            "unexpected end of input while parsing patch version number" },
        { "only v", R"({"version":"v"})", "empty string, expected a semver version" },
        { "array document", R"([1,2])", "invalid type: sequence, expected struct ReleaseDocument" },
        { "notes number", R"({"version":"1.0.0","notes":5})", "invalid type: integer `5`, expected a string" },
        { "flat without url", R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response" },
        { "flat without signature", R"({"version":"1.0.0","url":"https://h/p"})",
            "the `signature` field was not set on the updater response" },
        { "flat relative url", R"({"version":"1.0.0","url":"/p.tar.gz","signature":"s"})", "relative URL without a base" },
        { "bad pub_date", R"({"version":"1.0.0","pub_date":"2026-13-01T00:00:00Z","url":"https://h/p","signature":"s"})",
            "invalid value for `pub_date`: invalid month: 13" },
        { "pub_date without zone", R"({"version":"1.0.0","pub_date":"2026-06-17T21:00:00","url":"https://h/p","signature":"s"})",
            "invalid value for `pub_date`: premature end of input, expected a time zone offset ('Z', '+hh:mm' or '-hh:mm')" },
        { "pub_date 30 February", R"({"version":"1.0.0","pub_date":"2024-02-30T00:00:00Z","url":"https://h/p","signature":"s"})",
            "invalid value for `pub_date`: invalid day: 30" },
        { "other platform incomplete",
            R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"https://h/p","signature":"s"},"windows-x86_64":{"url":"https://h/w"}}})",
            "missing field `signature`" },
        { "platform relative url", R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"p","signature":"s"}}})",
            "relative URL without a base" },
        { "platforms array", R"({"version":"1.0.0","platforms":[]})", "invalid type: sequence, expected a map of platform entries" },
    };
    for (auto const& c : cases) {
        auto document = read_document(c.document);
        ASSERT_FALSE(document) << c.name;
        EXPECT_EQ(document.message(), c.message) << c.name;
    }
}

TEST(ReleaseDocument, AcceptsRfc3339Variants)
{
    for (auto const* date : { "2026-06-17T21:00:00Z", "2026-06-17t21:00:00z", "2026-06-17 21:00:00.123456+02:00", "2024-02-29T23:59:60-11:30" }) {
        auto document = read_document(std::string(R"({"version":"1.0.0","url":"https://h/p","signature":"s","pub_date":")") + date + "\"}");
        EXPECT_TRUE(document) << date << ": " << (document ? "" : document.message());
    }
}

TEST(ReleaseDocument, NoMatchingPlatformNamesTheKeysTried)
{
    auto document = read_document(R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://h/p","signature":"s"}}})");
    ASSERT_TRUE(document);
    auto fallback = choose_package(*document, darwin_keys, false);
    ASSERT_FALSE(fallback);
    EXPECT_EQ(fallback.message(),
        "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the response `platforms` object");
    auto named = choose_package(*document, { "linux" }, true);
    ASSERT_FALSE(named);
    EXPECT_EQ(named.message(), "the platform `linux` was not found in the response `platforms` object");
}

TEST(ReleaseDocument, BodiesThatAreNotJsonOrTooDeepAreDecodingErrors)
{
    EXPECT_FALSE(parse_feed_json("<html>"));
    EXPECT_FALSE(parse_feed_json(""));
    EXPECT_FALSE(parse_feed_json(std::string(1000, '[') + std::string(1000, ']')));
    EXPECT_TRUE(parse_feed_json(std::string(100, '[') + std::string(100, ']')));
}
