/*
 * Checks verify_signature in its two forms, one taking the downloaded bytes and one taking a
 * digest built up piece by piece. Keys are made afresh and sign the test data, and both forms must
 * reach the same verdict with the same message. The digest is also computed with each hashing
 * library, so a signature verifies whichever one did the work.
 */
#include "commands/install/verify_signature.hpp"
#include "support/minisign_key.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// The digest of data handed over the way a download arrives: in pieces of uneven sizes.
minisign::Digest hashed_as_it_arrives(std::string_view data, const std::vector<size_t>& piece_sizes,
    minisign::Prehash::Library library = minisign::Prehash::Library::OpenSslWhereOffered)
{
    minisign::Prehash hash(library);
    auto sizes = piece_sizes.begin();
    // Piece sizes are used in turn and start over when the list ends; the last piece is cut to
    // what is left. With sizes 1, 4096 and 333, 5000 bytes arrive as 1, 4096, 333, 1 and 569. The
    // list must not be empty, and needs a size above zero for the loop to end.
    while (!data.empty()) {
        auto size = std::min(data.size(), *sizes);
        hash.update(data.substr(0, size));
        data.remove_prefix(size);
        if (std::next(sizes) != piece_sizes.end())
            ++sizes;
        else
            sizes = piece_sizes.begin();
    }
    return hash.finish();
}

}

TEST(VerifySignature, NamesWhatFailedInFrontOfTheReason)
{
    MinisignKey key;
    MinisignKey other;
    std::string const image(100000, 'd');
    auto const signature = key.sign(image);
    // Drops the fourth line. The search starts before the final newline, so it finds the one that
    // ends the third line, and adding 1 keeps that newline.
    auto three_lines = signature.substr(0, signature.rfind('\n', signature.size() - 2) + 1);

    // An empty expected text stands for success. In the changed byte case the image is one
    // repeated letter, so dropping the first and adding an x keeps the length and alters just the
    // last byte.
    struct Case {
        const char* name;
        std::string data, signature, public_key;
        std::string expected;
    } const cases[] = {
        { "valid", image, signature, key.public_key(), "" },
        { "tolerates blank lines around it", image, "\n" + signature + "\n", key.public_key(), "" },
        { "malformed key", image, signature, "RWQ", "Installer public key is malformed: Invalid encoding in minisign data" },
        { "three lines", image, three_lines, key.public_key(),
            "Installer signature is malformed: Invalid encoding in minisign data" },
        { "legacy", image, key.sign(image, SignatureFormat::Legacy), key.public_key(),
            "Installer signature does not match the downloaded bytes: Unexpected signature algorithm" },
        { "another key", image, other.sign(image), key.public_key(),
            "Installer signature does not match the downloaded bytes: The signature was created with a different key than the "
            "one provided" },
        { "changed byte", image.substr(1) + "x", signature, key.public_key(),
            "Installer signature does not match the downloaded bytes: The signature verification failed" },
    };
    for (auto const& c : cases) {
        auto verified = verify_signature(c.data, c.signature, c.public_key);
        EXPECT_EQ(verified ? "" : verified.message(), c.expected) << c.name;
        auto digest_verified = verify_signature(hashed_as_it_arrives(c.data, { 1, 4096, 333 }), c.signature, c.public_key);
        EXPECT_EQ(digest_verified ? "" : digest_verified.message(), c.expected) << c.name << ", from the digest";
    }
}

TEST(VerifySignature, DigestOfBytesHashedAsTheyArriveMatchesTheSignedImage)
{
    // Pieces as the transfer delivers them, crossing every block boundary of the hash.
    std::string image(3 * 1024 * 1024 + 3, '\0');
    // Bytes vary with their position, so a piece lost, repeated or out of order would change the
    // digest.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 2654435761u) >> 13);
    MinisignKey key;
    auto const signature = key.sign(image);
    struct Case {
        const char* name;
        std::vector<size_t> pieces;
    } const cases[] = {
        { "one piece", { image.size() } },
        { "TLS records", { 16384 } },
        { "gathered steps", { 1600000, 7, 127, 129, 1048576 } },
    };
    // Same length, with one bit flipped in the last byte. In pieces of 16384 the image leaves 3
    // bytes after 192 full ones, so the change is noticed only if that short last piece is hashed.
    auto changed = image;
    changed.back() ^= 0x20;
    // libsodium hashes wherever OpenSSL does not offer the algorithm; both must agree with minisign.
    for (auto library : { minisign::Prehash::Library::OpenSslWhereOffered, minisign::Prehash::Library::Sodium }) {
        auto const which = library == minisign::Prehash::Library::Sodium ? "libsodium" : "OpenSSL";
        for (auto const& c : cases) {
            auto verified = verify_signature(hashed_as_it_arrives(image, c.pieces, library), signature, key.public_key());
            EXPECT_TRUE(verified) << which << ", " << c.name << ": " << verified.message();
        }
        EXPECT_FALSE(verify_signature(hashed_as_it_arrives(changed, { 16384 }, library), signature, key.public_key())) << which;
    }
}
