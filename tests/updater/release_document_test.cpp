/*
 * Reads update feed texts and checks the resulting release, the package chosen from it and the
 * exact error texts. Text goes through parse_feed_json, which judges JSON syntax and nesting, then
 * read_release_document, which checks the fields, and then choose_package, which picks a URL by
 * platform key. read_document joins the first two steps, so a test sees one error whichever of
 * them failed; choose_package needs a document that was read successfully. The cases also pin down
 * that ignored values must be valid JSON and that the original text is kept.
 */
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

// Order is preference: the app key is tried before the plain one.
const std::vector<std::string> darwin_keys = { "darwin-x86_64-app", "darwin-x86_64" };

}

TEST(ReleaseDocument, ReadsBothFormsAndKeepsTheRawDocument)
{
    // Both letters of vv are dropped from the version, while the raw text keeps them and the
    // unknown extra field.
    auto flat = read_document(
        R"({"version":"vv1.2.3","notes":"Fixes","pub_date":"2026-06-17T21:00:00Z","url":"https://h/p.tar.gz","signature":"c2ln","extra":[1]})");
    ASSERT_TRUE(flat) << flat.message();
    EXPECT_EQ(flat->version.text(), "1.2.3");
    EXPECT_EQ(flat->notes, "Fixes");
    EXPECT_EQ(flat->pub_date, "2026-06-17T21:00:00Z");
    // In the flat form platforms stays unset, and the package comes from the top-level url and
    // signature.
    EXPECT_FALSE(flat->platforms);
    EXPECT_EQ(flat->raw,
        R"({"version":"vv1.2.3","notes":"Fixes","pub_date":"2026-06-17T21:00:00Z","url":"https://h/p.tar.gz","signature":"c2ln","extra":[1]})");
    auto flat_package = choose_package(*flat, darwin_keys, false);
    ASSERT_TRUE(flat_package);
    // A flat document names no platform, so the package reports the first key of the list.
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

    auto plain_only
        = read_document(R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"https://h/plain","signature":"b"}}})");
    ASSERT_TRUE(plain_only);
    EXPECT_EQ(choose_package(*plain_only, darwin_keys, false)->url, "https://h/plain");

    // A platform's URL is checked as it is read and normalised when it is chosen.
    auto written
        = read_document(R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"HTTPS://h/plain","signature":"b"}}})");
    ASSERT_TRUE(written);
    EXPECT_EQ(choose_package(*written, darwin_keys, false)->url, "https://h/plain");
    // Port 99999 is above 65535, and the linux entry fails the document though no darwin key would
    // have picked it.
    auto unread = read_document(R"({"version":"0.2.0","platforms":{"linux":{"url":"https://h:99999/","signature":"b"}}})");
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.message(), "Port number was not a decimal number between 0 and 65535");
}

TEST(ReleaseDocument, RefusesDocumentsThatBreakARule)
{
    // These rules are broken at reading, before choose_package runs: a flat document without url
    // or signature is already refused here. name counts as a second spelling of version, so having
    // both is a duplicate. 1.2 fails for want of a patch number, and a lone v leaves an empty
    // string once it is dropped.
    struct Case {
        const char* name;
        const char* document;
        // Dates are checked against the calendar: 2024 is a leap year, yet February still ends on
        // the 29th, so the 30th is an invalid day. A date without a zone offset is refused as cut
        // short.
        const char* message;
    } const cases[] = {
        { "no version", R"({"url":"https://h/p","signature":"s"})", "missing field `version`" },
        { "version and name", R"({"version":"1.0.0","name":"1.0.0","url":"https://h/p","signature":"s"})",
            "duplicate field `version`" },
        { "version twice", R"({"version":"1.0.0","version":"2.0.0","url":"https://h/p","signature":"s"})",
            "duplicate field `version`" },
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
        { "platforms array", R"({"version":"1.0.0","platforms":[]})",
            "invalid type: sequence, expected a map of platform entries" },
    };
    for (auto const& c : cases) {
        auto document = read_document(c.document);
        ASSERT_FALSE(document) << c.name;
        EXPECT_EQ(document.message(), c.message) << c.name;
    }
}

TEST(ReleaseDocument, AcceptsRfc3339Variants)
{
    // Lower-case t and z, a space as separator, fractions and a leap second are accepted. The last
    // one is 11:29:60 on the next day in UTC, so second 60 is not tied to the end of a UTC day.
    for (auto const* date :
        { "2026-06-17T21:00:00Z", "2026-06-17t21:00:00z", "2026-06-17 21:00:00.123456+02:00", "2024-02-29T23:59:60-11:30" }) {
        auto document
            = read_document(std::string(R"({"version":"1.0.0","url":"https://h/p","signature":"s","pub_date":")") + date + "\"}");
        EXPECT_TRUE(document) << date << ": " << (document ? "" : document.message());
    }
}

TEST(ReleaseDocument, NoMatchingPlatformNamesTheKeysTried)
{
    auto document = read_document(R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://h/p","signature":"s"}}})");
    ASSERT_TRUE(document);
    // The flag tells a fallback list from a named target: false gives an error listing the keys
    // tried, true one that names the single target.
    auto fallback = choose_package(*document, darwin_keys, false);
    ASSERT_FALSE(fallback);
    EXPECT_EQ(fallback.message(),
        "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the response `platforms` "
        "object");
    auto named = choose_package(*document, { "linux" }, true);
    ASSERT_FALSE(named);
    EXPECT_EQ(named.message(), "the platform `linux` was not found in the response `platforms` object");
}

TEST(ReleaseDocument, BodiesThatAreNotJsonOrTooDeepAreDecodingErrors)
{
    EXPECT_FALSE(parse_feed_json("<html>"));
    EXPECT_FALSE(parse_feed_json(""));
    // The nesting limit lies between these two: 1000 arrays are refused and 100 pass. A bare array
    // is fine at this step; that a release must be an object is checked later by
    // read_release_document.
    EXPECT_FALSE(parse_feed_json(std::string(1000, '[') + std::string(1000, ']')));
    EXPECT_TRUE(parse_feed_json(std::string(100, '[') + std::string(100, ']')));
}

TEST(ReleaseDocument, RepeatedKeysCountWhereTheDocumentUsesThem)
{
    struct Case {
        const char* name;
        // Platform names are map keys, so they may repeat and the last entry counts, but the first
        // is still read and must be complete. Within an entry, url and signature are fields again
        // and may not repeat.
        const char* document;
        const char* expected; // the chosen package's URL, or the error
    } const cases[] = {
        { "ignored key repeated", R"({"x":1,"version":"1.0.0","x":{"x":2,"x":3},"url":"https://h/p","signature":"s"})",
            "https://h/p" },
        { "notes repeated", R"({"version":"1.0.0","notes":null,"notes":"b","url":"https://h/p","signature":"s"})",
            "duplicate field `notes`" },
        { "platforms repeated", R"({"version":"1.0.0","platforms":null,"platforms":null,"url":"https://h/p","signature":"s"})",
            "duplicate field `platforms`" },
        { "escaped spelling of version", R"({"version":"1.0.0","ver\u0073ion":"2.0.0","url":"https://h/p","signature":"s"})",
            "duplicate field `version`" },
        { "platform key repeated: the last entry counts",
            R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"https://h/first","signature":"s"},"darwin-x86_64":{"url":"https://h/last","signature":"s"}}})",
            "https://h/last" },
        { "platform key repeated: every entry is read",
            R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"https://h/first"},"darwin-x86_64":{"url":"https://h/last","signature":"s"}}})",
            "missing field `signature`" },
        { "entry url repeated",
            R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"https://h/a","url":"https://h/b","signature":"s"}}})",
            "duplicate field `url`" },
        { "entry signature repeated",
            R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"https://h/a","signature":"s","signature":"t"}}})",
            "duplicate field `signature`" },
        { "ignored entry key repeated",
            R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"n":1,"url":"https://h/a","n":2,"signature":"s"}}})",
            "https://h/a" },
    };
    for (auto const& c : cases) {
        auto document = read_document(c.document);
        // Carries a reading error over to the package type, so the row can compare one text
        // whichever step failed.
        auto package = document ? choose_package(*document, darwin_keys, false) : Result<ChosenPackage>(document.error());
        EXPECT_EQ(package ? package->url : package.message(), c.expected) << c.name;
    }
}

TEST(ReleaseDocument, IgnoredValuesAreSteppedOverWhateverTheyHold)
{
    // Has no opening brace: the rows put their ignored members in front, so reaching version shows
    // that the skipping ended at the right byte.
    std::string const tail = R"("version":"1.2.3","url":"https://h/p","signature":"s"})";
    struct Case {
        const char* name;
        // 1e-400 is too small for a double and is still accepted, as are integers past 64 bits.
        // The 127 arrays sit inside the outer object, which makes 128 levels, the deepest
        // accepted.
        std::string document;
    } const cases[] = {
        { "brackets and quotes in strings", R"({"a":"}]\"{[\\","b\"}":["]}",{"}":"\\\"x"}],)" + tail },
        { "escapes of every kind", R"({"e":"\b\f\n\r\t\/\u00e9\u4e2D\ud83d\ude00","\u0000":0,)" + tail },
        { "UTF-8 as written", "{\"caf\xC3\xA9\":\"\xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBD\"," + tail },
        { "numbers and literals",
            R"({"n":[-0,0.5,-1.25e+10,3E-2,1e-400,18446744073709551615,-9223372036854775808,123456789012345678901234567890],"t":[true,false,null,{},[]],)"
                + tail },
        { "white space everywhere", " \t\r\n{ \"x\" :\n[ 1 , { } ] ,\t" + tail + " \n" },
        { "byte-order mark", "\xEF\xBB\xBF{" + tail },
        { "ignored value 127 deep", "{\"deep\":" + std::string(127, '[') + std::string(127, ']') + "," + tail },
    };
    for (auto const& c : cases) {
        auto document = read_document(c.document);
        ASSERT_TRUE(document) << c.name << ": " << document.message();
        EXPECT_EQ(document->version.text(), "1.2.3") << c.name;
        EXPECT_EQ(document->url, "https://h/p") << c.name;
    }

    // A large ignored object, and as many platform entries, are read in one pass each.
    std::string ignored = R"({"ignored":{)";
    std::string platforms = R"({"version":"1.0.0","platforms":{)";
    // Comparing each new key with those before it would take about 20 billion steps for 200,000
    // keys, so a quadratic check for repeats would make this test crawl.
    for (size_t i = 0; i < 200000; ++i) {
        auto key = "\"k" + std::to_string(i) + "\"";
        ignored += (i ? "," : "") + key + ":[" + std::to_string(i) + "]";
        platforms += (i ? "," : "") + key + R"(:{"url":"https://h/)" + std::to_string(i) + R"(","signature":"s"})";
    }
    auto large = read_document(ignored + "}," + tail);
    ASSERT_TRUE(large) << large.message();
    EXPECT_EQ(large->raw.size(), ignored.size() + 2 + tail.size());
    auto many = read_document(platforms + R"(,"darwin-x86_64":{"url":"https://h/mine","signature":"s"}}})");
    ASSERT_TRUE(many) << many.message();
    // 200,000 numbered entries plus darwin-x86_64, which comes last, so a reader that stopped
    // early would miss it.
    EXPECT_EQ(many->platforms->size(), 200001u);
    EXPECT_EQ(choose_package(*many, darwin_keys, false)->url, "https://h/mine");
}

TEST(ReleaseDocument, ValuesAreReadWithTheirEscapesAndNamedByTheirType)
{
    auto escaped
        = read_document(R"({"version":"\u0076\u0031.0.0","notes":"a\n\"b\"\u00e9","url":"https://h/p","signature":"s\/t"})");
    ASSERT_TRUE(escaped) << escaped.message();
    EXPECT_EQ(escaped->version.text(), "1.0.0");
    EXPECT_EQ(escaped->notes, "a\n\"b\"\xC3\xA9");
    EXPECT_EQ(escaped->signature, "s/t");

    struct Case {
        std::string document;
        // A number is named by how it was written and shown by its value: 2.5e1 has an exponent,
        // so it is a floating point 25.0. Strings are shown with their escapes put back.
        std::string message;
    } const cases[] = {
        { R"({"version":true})", "invalid type: boolean `true`, expected a semver version string" },
        { R"({"version":null})", "invalid type: null, expected a semver version string" },
        { R"({"version":[]})", "invalid type: sequence, expected a semver version string" },
        { R"({"version":{}})", "invalid type: map, expected a semver version string" },
        { R"({"version":-12})", "invalid type: integer `-12`, expected a semver version string" },
        { R"({"version":2.5e1})", "invalid type: floating point `25.0`, expected a semver version string" },
        { R"("a\"b")", R"(invalid type: string "a\"b", expected struct ReleaseDocument)" },
        { R"({"version":"1.0.0","platforms":{"darwin-x86_64":"x\ty"}})",
            R"(invalid type: string "x\ty", expected struct PlatformEntry)" },
        { R"({"version":"1.0.0","url":7,"signature":"s"})", "invalid type: integer `7`, expected a string" },
        // The first fault in the order written is the one named.
        { R"({"notes":1,"version":2})", "invalid type: integer `1`, expected a string" },
        { R"({"version":"1.0.0","version":5})", "duplicate field `version`" },
    };
    // In the last row the repeated key is reported before its value 5 is looked at, which would be
    // a type error of its own.
    for (auto const& c : cases) {
        auto document = read_document(c.document);
        ASSERT_FALSE(document) << c.document;
        EXPECT_EQ(document.message(), c.message) << c.document;
    }
}

TEST(ReleaseDocument, TextThatIsNotJsonIsRefusedWhereverItIs)
{
    // Stops right after the colon of an ignored field, so a row's value is placed where the reader
    // skips and must be refused all the same.
    std::string const head = R"({"version":"1.0.0","url":"https://h/p","signature":"s","ignored":)";
    struct Case {
        // The nesting rows gain a level from the wrapper: 128 arrays within the object make 129,
        // one past the deepest accepted. 1 followed by 100,000 zeros is an integer in form but
        // past a double's range, so it is refused like 1e400.
        const char* name;
        std::string value; // placed as the ignored value
    } const cases[] = {
        { "trailing comma in array", "[1,]" },
        { "trailing comma in object", R"({"a":1,})" },
        { "missing colon", R"({"a" 1})" },
        { "key not a string", "{1:2}" },
        { "single quotes", "'x'" },
        { "unclosed array", "[1" },
        { "unclosed string", "\"abc" },
        { "lone high surrogate", R"("\ud800")" },
        { "high surrogate then a letter", R"("\ud800\u0041")" },
        { "lone low surrogate", R"("\udc00")" },
        { "unknown escape", R"("\x41")" },
        { "short unicode escape", R"("\u12")" },
        { "raw control character", "\"a\x01\"" },
        { "raw line feed", "\"a\nb\"" },
        { "byte 0xFF", "\"\xFF\"" },
        { "overlong slash", "\"\xC0\xAF\"" },
        { "encoded surrogate", "\"\xED\xA0\x80\"" },
        { "past U+10FFFF", "\"\xF4\x90\x80\x80\"" },
        { "cut sequence", "\"\xE4\xB8\"" },
        { "leading zero", "01" },
        { "point without digits", "1." },
        { "bare minus", "-" },
        { "leading point", ".5" },
        { "plus sign", "+1" },
        { "exponent without digits", "1e+" },
        { "misspelt literal", "tru" },
        { "NaN", "NaN" },
        { "past a double's range", "1e400" },
        { "past a double's range, negative", "-1e999" },
        { "a hundred thousand digits", "1" + std::string(100000, '0') },
        { "nested 128 deep", std::string(128, '[') + std::string(128, ']') },
        { "nested 100000 deep", std::string(100000, '[') },
    };
    for (auto const& c : cases) {
        EXPECT_FALSE(parse_feed_json(head + c.value + "}")) << c.name;
        EXPECT_FALSE(parse_feed_json("[" + c.value + "]")) << c.name;
    }
    // With a valid value the same head passes, so the refusals above come from the values.
    EXPECT_TRUE(parse_feed_json(head + "[]}"));
    EXPECT_FALSE(parse_feed_json(R"({"version":1e999})"));
    // Nothing but white space may follow the document; a byte-order mark is accepted at the start
    // but not here.
    for (auto const* after : { "}}", "} x", "}{}", "} \"x\"", "}\xEF\xBB\xBF" })
        EXPECT_FALSE(parse_feed_json(head + "0" + after)) << after;
}

TEST(ReleaseDocument, TheRawDocumentIsTheTextAsWritten)
{
    // The repeated x, the uneven spacing and the v of the version would not survive writing the
    // document out from its parsed fields.
    std::string const written
        = "{ \"version\" : \"v1.0.0\",\n  \"url\":\"https://h/p\", \"signature\":\"s\", \"x\":1, \"x\":[ 2 ] }";
    // The byte-order mark and the white space on both sides are cut from raw.
    auto document = read_document("\xEF\xBB\xBF \r\n" + written + "\n\t ");
    ASSERT_TRUE(document) << document.message();
    EXPECT_EQ(document->raw, written);
}
