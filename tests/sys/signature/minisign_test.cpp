/*
 * Exercises the minisign parser and verifier with keys and signatures made by MinisignKey during
 * the test. Malformed inputs are derived from good ones: the base64 is decoded, a few bytes or one
 * line are changed, and the text is put together again. Parsing comes first and yields the key and
 * signature that verify then takes along with the data. Errors are compared with the message
 * constants of the minisign namespace, so each refusal must have the expected reason.
 */
#include "support/minisign_key.hpp"
#include "sys/signature/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

std::string base64(std::string_view bytes)
{
    // The encoded length from libsodium includes a terminating NUL: three bytes need 5, four
    // characters and the NUL. The resize below drops it, since it would otherwise become part of
    // the text.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::string unbase64(std::string_view text)
{
    // Decoding never yields more bytes than there are characters, so the text's size is room
    // enough; the string is then cut to the length reported.
    std::string out(text.size(), '\0');
    size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &length,
        nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
}

// Returns the lines without their line feeds. Each line, the last included, is expected to end in
// one.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The reverse of lines_of: it ends every line with a line feed, so splitting and joining an
// unchanged signature gives the same text.
std::string join(const std::vector<std::string>& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    return text;
}

}

TEST(Minisign, ParsesKeysAndSignaturesOfTheRealTool)
{
    MinisignKey key;
    // Blanks and line feeds around the key are accepted.
    auto parsed_key = minisign::parse_public_key("  " + key.public_key() + "\n");
    ASSERT_TRUE(parsed_key) << parsed_key.message();
    auto from_file = minisign::parse_public_key_file(key.public_key_file());
    ASSERT_TRUE(from_file) << from_file.message();
    // The bare key and the key file must lead to the same key and id.
    EXPECT_EQ(from_file->key, parsed_key->key);
    EXPECT_EQ(from_file->key_id, parsed_key->key_id);

    auto signature = minisign::parse_signature(key.sign("data", SignatureFormat::Prehashed, "made for a test"));
    ASSERT_TRUE(signature) << signature.message();
    EXPECT_TRUE(signature->prehashed());
    EXPECT_EQ(signature->trusted_comment, "made for a test");
    // The id shared by signature and key is what lets verify tell a wrong key from a bad
    // signature.
    EXPECT_EQ(signature->key_id, parsed_key->key_id);
    auto legacy = minisign::parse_signature(key.sign("data", SignatureFormat::Legacy));
    ASSERT_TRUE(legacy);
    EXPECT_FALSE(legacy->prehashed());
}

TEST(Minisign, RefusesMalformedKeysAndSignatures)
{
    MinisignKey key;
    // A key decodes to 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key itself.
    // The cases below cut it to 41, extend it to 43 or replace the first two bytes.
    auto const key_bytes = unbase64(key.public_key());
    auto const good = lines_of(key.sign("data"));
    ASSERT_EQ(good.size(), 4u);
    // These are 74 bytes: the algorithm, the key id and a 64-byte signature. Cutting to 73, or
    // giving the global signature 63 instead of 64, is one byte short.
    auto const signature_bytes = unbase64(good[1]);
    // Works on a copy, so each case differs from the good signature in a single line.
    auto with_line = [&](size_t index, const std::string& replacement) {
        auto lines = good;
        lines[index] = replacement;
        return join(lines);
    };

    struct Case {
        const char* name;
        std::string text;
        // Empty when the text must parse.
        std::string_view expected;
    };
    // parse_public_key takes the base64 text alone, so a whole key file is refused here though
    // parse_public_key_file reads it. Both Ed and ED are accepted as a key's algorithm.
    Case const keys[] = {
        { "empty", "", minisign::invalid_encoding },
        { "not base64", "RWS!!!!", minisign::invalid_encoding },
        { "short", base64(key_bytes.substr(0, 41)), minisign::invalid_encoding },
        { "long", base64(key_bytes + "x"), minisign::invalid_encoding },
        { "whole file", key.public_key_file(), minisign::invalid_encoding },
        { "extra padding", key.public_key() + "=", minisign::invalid_encoding },
        { "other algorithm", base64("Xd" + key_bytes.substr(2)), minisign::unsupported_algorithm },
        { "Ed upper", base64("ED" + key_bytes.substr(2)), {} },
    };
    for (auto const& c : keys) {
        auto parsed = minisign::parse_public_key(c.text);
        if (c.expected.empty())
            EXPECT_TRUE(parsed) << c.name;
        else
            EXPECT_EQ(parsed ? "" : parsed.message(), c.expected) << c.name;
    }

    // The line count is strict, but carriage returns and blank lines at either end are tolerated.
    Case const signatures[] = {
        { "three lines", join({ good[0], good[1], good[2] }), minisign::invalid_encoding },
        { "five lines", join({ good[0], good[1], good[2], good[3], "extra" }), minisign::invalid_encoding },
        { "one line", good[1], minisign::invalid_encoding },
        { "no trusted comment prefix", with_line(2, "trusted: x"), minisign::invalid_encoding },
        { "signature not base64", with_line(1, "%%%"), minisign::invalid_encoding },
        { "signature too short", with_line(1, base64(signature_bytes.substr(0, 73))), minisign::invalid_encoding },
        { "global signature too short", with_line(3, base64(std::string(63, 'g'))), minisign::invalid_encoding },
        { "unknown algorithm", with_line(1, base64("Ex" + signature_bytes.substr(2))), minisign::unsupported_algorithm },
        { "carriage returns", good[0] + "\r\n" + good[1] + "\r\n" + good[2] + "\r\n" + good[3] + "\r\n", {} },
        { "leading blank line, trailing line feeds", "\n" + join(good) + "\n\n", {} },
    };
    for (auto const& c : signatures) {
        auto parsed = minisign::parse_signature(c.text);
        if (c.expected.empty())
            EXPECT_TRUE(parsed) << c.name;
        else
            EXPECT_EQ(parsed ? "" : parsed.message(), c.expected) << c.name;
    }
}

TEST(Minisign, VerifiesWithLegacySignaturesAcceptedOrRefused)
{
    MinisignKey key;
    MinisignKey other;
    std::string const data = "the bytes of an installer";
    auto const public_key = *minisign::parse_public_key(key.public_key());
    // Gives an empty string on success and otherwise the error. The prefix keeps a parse failure
    // from passing for a verification error that a case expects.
    auto check
        = [&](const std::string& signature_text, std::string_view bytes, minisign::LegacySignatures legacy) -> std::string {
        auto signature = minisign::parse_signature(signature_text);
        if (!signature)
            return "malformed: " + signature.message();
        auto verified = minisign::verify(public_key, *signature, bytes, legacy);
        return verified ? "" : verified.message();
    };
    auto const prehashed = key.sign(data);
    auto const legacy = key.sign(data, SignatureFormat::Legacy);
    auto comment_changed = lines_of(prehashed);
    // Flipping the lowest bit leaves the signature well formed. Only the global signature, which
    // covers the trusted comment, can reveal the change.
    comment_changed[2].back() ^= 1;
    auto data_changed = data;
    // Turns the space after "the" into an exclamation mark; the length stays the same.
    data_changed[3] ^= 1;

    using enum minisign::LegacySignatures;
    struct Case {
        const char* name;
        std::string signature;
        std::string data;
        // Matters for legacy signatures only: prehashed ones pass under either setting, and
        // accepting legacy ones does not relax the check of the data.
        minisign::LegacySignatures legacy;
        std::string_view expected;
    } const cases[] = {
        { "prehashed", prehashed, data, Refused, {} },
        { "prehashed, legacy allowed", prehashed, data, Accepted, {} },
        { "legacy refused", legacy, data, Refused, minisign::unexpected_algorithm },
        { "legacy accepted", legacy, data, Accepted, {} },
        { "legacy accepted, data changed", legacy, data_changed, Accepted, minisign::verification_failed },
        { "another key", other.sign(data), data, Refused, minisign::different_key },
        { "data changed", prehashed, data_changed, Refused, minisign::verification_failed },
        { "trusted comment changed", join(comment_changed), data, Refused, minisign::verification_failed },
        { "empty data", key.sign(""), "", Refused, {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(check(c.signature, c.data, c.legacy), c.expected) << c.name;
}
