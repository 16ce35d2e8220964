/*
 * Signs a generated package with test minisign keys and checks what verification says of right,
 * altered and malformed input. Signature and key both travel as base64 of a whole minisign file,
 * so an input can fail at the base64 step, as readable text, as a minisign file or in the
 * signature check, and the expected messages tell these apart. The tests share one key from
 * update_key.
 */
#include "support/minisign_key.hpp"
#include "support/update_package.hpp"
#include "updater/package_signature.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::updater;
using namespace quillfrost_hub::testing;

namespace {

const MinisignKey& update_key()
{
    static MinisignKey key;
    return key;
}

std::string updater_key(const MinisignKey& key)
{
    // The whole key file is encoded, not the bare key line; the last row of the refusal table
    // shows that the line alone is not accepted.
    return encode_base64(key.public_key_file());
}

std::string verdict(const Result<void>& verified)
{
    return verified ? "verified" : verified.message();
}

}

TEST(PackageSignature, PrehashedAndLegacySignaturesOfTheRightKeyVerify)
{
    auto const package = make_hub_package("0.2.0");
    for (auto format : { SignatureFormat::Prehashed, SignatureFormat::Legacy }) {
        auto signature = encode_base64(update_key().sign(package, format));
        EXPECT_EQ(verdict(verify_package_signature(package, signature, updater_key(update_key()))), "verified");
        // As the download gives it: piece by piece, checked once the last one is in.
        PackageVerifier piecewise(signature, updater_key(update_key()));
        for (size_t offset = 0; offset < package.size(); offset += 1000)
            piecewise.add(std::string_view(package).substr(offset, 1000));
        EXPECT_EQ(verdict(piecewise.verify(package)), "verified");
        auto altered = package;
        // One flipped bit leaves the length unchanged, so the refusal comes from the content.
        altered[altered.size() / 2] ^= 1;
        EXPECT_EQ(verdict(verify_package_signature(altered, signature, updater_key(update_key()))),
            "The signature verification failed");
    }
}

TEST(PackageSignature, RefusesWrongKeysAndMalformedTexts)
{
    auto const package = make_hub_package("0.2.0");
    auto const key = updater_key(update_key());
    auto const signature_file = update_key().sign(package);
    auto const signature = encode_base64(signature_file);
    MinisignKey other_key;
    // A line feed is symbol 10, and it sits after 40 characters, hence offset 40 in the message.
    auto const broken_line = signature.substr(0, 40) + "\n" + signature.substr(40);
    // The length is given because the third byte is zero and would otherwise end the string.
    auto const binary = encode_base64(std::string("\xff\xfe\x00\x80 binary", 10));
    // The three-line row starts its search at size - 2 to step over the file's closing line feed,
    // and so cuts off the last line.
    struct Case {
        const char* name;
        std::string signature;
        std::string key;
        std::string expected;
    } const cases[] = {
        { "another key", signature, updater_key(other_key),
            "The signature was created with a different key than the one provided" },
        { "line break in the signature", broken_line, key, "Invalid symbol 10, offset 40." },
        { "line break in the key", signature, key.substr(0, 8) + "\n" + key.substr(8), "Invalid symbol 10, offset 8." },
        { "extra padding", signature + "=", key, "Invalid padding" },
        { "empty signature", "", key, "Invalid encoding in minisign data" },
        { "binary signature", binary, key, undecodable_signature_error(binary) },
        { "binary key", signature, binary, undecodable_signature_error(binary) },
        { "three lines", encode_base64(signature_file.substr(0, signature_file.rfind('\n', signature_file.size() - 2))), key,
            "Invalid encoding in minisign data" },
        { "bare one-line key", signature, encode_base64(update_key().public_key()), "Invalid encoding in minisign data" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(verdict(verify_package_signature(package, c.signature, c.key)), c.expected) << c.name;
}
