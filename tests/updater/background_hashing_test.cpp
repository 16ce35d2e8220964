#include "support/minisign_key.hpp"
#include "support/update_package.hpp"
#include "updater/background_hashing.hpp"

#include <gtest/gtest.h>
#include <random>

using namespace quillfrost_hub;
using namespace quillfrost_hub::updater;
using namespace quillfrost_hub::testing;

namespace {

std::string random_bytes(size_t size)
{
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// The package handed over in pieces of these sizes, round and round, as a server's chunks come.
Result<void> verify_in_pieces(
    const std::string& package, const std::string& signature, const std::string& key, const std::vector<size_t>& pieces)
{
    PackageVerifier verifier(signature, key);
    BackgroundHashing hashing(verifier);
    size_t offset = 0;
    for (size_t i = 0; offset < package.size(); ++i) {
        auto size = std::min(pieces[i % pieces.size()], package.size() - offset);
        hashing.add(std::string_view(package).substr(offset, size));
        offset += size;
    }
    if (!hashing.finish())
        return make_error("the hashing thread failed");
    return verifier.verify(package);
}

}

// However the chunks fall against the hashing thread's blocks, the hash is the one of the whole
// package: the right package verifies and a package changed in one byte does not.
TEST(BackgroundHashingTest, EveryByteReachesTheHashInOrderHoweverTheChunksFall)
{
    MinisignKey key;
    auto const mebibyte = size_t(1) << 20;
    auto package = random_bytes(6 * mebibyte + 12345);
    auto changed = package;
    changed[5 * mebibyte + 3] ^= 1;
    auto public_key = encode_base64(key.public_key_file());
    struct Case {
        const char* name;
        std::vector<size_t> pieces;
    } const cases[] = {
        { "one piece", { package.size() } },
        { "a block at a time", { mebibyte } },
        { "a byte past each block", { mebibyte + 1 } },
        { "small pieces, and empty ones", { 16384, 0, 1, 7 } },
        { "mixed", { 3, mebibyte - 3, 2 * mebibyte + 5, 100 } },
    };
    for (auto const& format : { SignatureFormat::Prehashed, SignatureFormat::Legacy }) {
        auto signature = encode_base64(key.sign(package, format));
        for (auto const& c : cases) {
            auto verified = verify_in_pieces(package, signature, public_key, c.pieces);
            EXPECT_TRUE(verified) << c.name << ": " << (verified ? "" : verified.message());
            auto refused = verify_in_pieces(changed, signature, public_key, c.pieces);
            EXPECT_EQ(refused ? "verified" : refused.message(), "The signature verification failed") << c.name;
        }
    }
}
