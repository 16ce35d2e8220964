#include "commands/install/verify_signature.hpp"
#include "support/minisign_key.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

TEST(VerifySignature, NamesWhatFailedInFrontOfTheReason)
{
    MinisignKey key;
    MinisignKey other;
    std::string const image(100000, 'd');
    auto const signature = key.sign(image);
    auto three_lines = signature.substr(0, signature.rfind('\n', signature.size() - 2) + 1);

    struct Case {
        const char* name;
        std::string data, signature, public_key;
        std::string expected;
    } const cases[] = {
        { "valid", image, signature, key.public_key(), "" },
        { "tolerates blank lines around it", image, "\n" + signature + "\n", key.public_key(), "" },
        { "malformed key", image, signature, "RWQ", "Installer public key is malformed: Invalid encoding in minisign data" },
        { "three lines", image, three_lines, key.public_key(), "Installer signature is malformed: Invalid encoding in minisign data" },
        { "legacy", image, key.sign(image, SignatureFormat::Legacy), key.public_key(),
            "Installer signature does not match the downloaded bytes: Unexpected signature algorithm" },
        { "another key", image, other.sign(image), key.public_key(),
            "Installer signature does not match the downloaded bytes: The signature was created with a different key than the one provided" },
        { "changed byte", image.substr(1) + "x", signature, key.public_key(),
            "Installer signature does not match the downloaded bytes: The signature verification failed" },
    };
    for (auto const& c : cases) {
        auto verified = verify_signature(c.data, c.signature, c.public_key);
        EXPECT_EQ(verified ? "" : verified.message(), c.expected) << c.name;
    }
}
