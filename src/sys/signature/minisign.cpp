/*
 * Turns the base64 text of minisign keys and signature files into fixed-size arrays and checks
 * Ed25519 signatures with libsodium. Both parsers go through decode_exact, so text of the wrong
 * length is refused before a field is cut out of it. Data is hashed in one call by prehash or
 * piece by piece through Prehash, and verify_digest takes the result; verify sends pre-hashed
 * signatures the same way. Either route succeeds only through verify_global_signature, which binds
 * the comment to the signature.
 */
#include "sys/signature/minisign.hpp"

#include "sys/signature/sodium_ready.hpp"
#include "sys/text/text.hpp"

#include <algorithm>
#include <openssl/evp.h>
#include <sodium.h>
#include <vector>

namespace quillfrost_hub::minisign {

namespace {

constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

Error reason(std::string_view text)
{
    return make_error(std::string(text));
}

// Strict standard base64 with padding that must decode to exactly `size` bytes.
template <size_t size> bool decode_exact(std::string_view text, std::array<uint8_t, size>& out)
{
    // Base64 yields fewer bytes than it has characters, so this is always enough; the extra byte
    // keeps the buffer non-empty for empty text.
    std::vector<uint8_t> decoded(text.size() + 1);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(
            decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return false;
    // Because an end pointer is passed, the decoder stops at the first character it cannot use and
    // still reports success; text left over shows only here.
    if (end != text.data() + text.size() || length != size)
        return false;
    std::copy_n(decoded.begin(), size, out.begin());
    return true;
}

bool known_algorithm(const std::array<uint8_t, 2>& algorithm)
{
    // The second byte is what prehashed() reads later, so any value other than these two would
    // pass there as legacy.
    return algorithm[0] == 'E' && (algorithm[1] == 'd' || algorithm[1] == 'D');
}

// The lines are views into the argument. A line feed at the very end yields one more, empty line,
// and empty text yields a single empty line, so callers that count lines trim first.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (true) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            return lines;
        text.remove_prefix(end + 1);
    }
}

}

Result<PublicKey> parse_public_key(std::string_view text)
{
    auto trimmed = trim_white_space(text);
    std::array<uint8_t, 42> raw {};
    if (!decode_exact(trimmed, raw))
        return reason(invalid_encoding);
    PublicKey key;
    // The 42 bytes are 2 of algorithm, 8 of key identifier and 32 of key, in that order.
    std::copy_n(raw.begin(), 2, key.algorithm.begin());
    std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw.begin() + 10, 32, key.key.begin());
    if (!known_algorithm(key.algorithm))
        return reason(unsupported_algorithm);
    return key;
}

Result<PublicKey> parse_public_key_file(std::string_view text)
{
    // The lines are views into the trimmed text, which must outlive them.
    auto trimmed = trim_white_space(text);
    auto lines = split_lines(trimmed);
    // The comment on the first line is not examined, but it must be there: a blank one is trimmed
    // away and leaves a single line.
    if (lines.size() != 2)
        return reason(invalid_encoding);
    return parse_public_key(lines[1]);
}

Result<Signature> parse_signature(std::string_view text)
{
    auto trimmed = trim_white_space(text);
    auto lines = split_lines(trimmed);
    // The count comes first, since the prefix test reads the third line.
    if (lines.size() != 4 || !lines[2].starts_with(trusted_comment_prefix))
        return reason(invalid_encoding);
    std::array<uint8_t, 74> raw {};
    Signature signature;
    if (!decode_exact(lines[1], raw) || !decode_exact(lines[3], signature.global_signature))
        return reason(invalid_encoding);
    // The 74 bytes are 2 of algorithm, 8 of key identifier and 64 of signature.
    std::copy_n(raw.begin(), 2, signature.algorithm.begin());
    std::copy_n(raw.begin() + 2, 8, signature.key_id.begin());
    std::copy_n(raw.begin() + 10, 64, signature.signature.begin());
    if (!known_algorithm(signature.algorithm))
        return reason(unsupported_algorithm);
    // Copied out, because the line points into the local trimmed text. Spaces at its end are kept,
    // as the global signature covers them.
    signature.trusted_comment = std::string(lines[2].substr(trusted_comment_prefix.size()));
    return signature;
}

namespace {

// The algorithm is looked up once: fetching it by name costs more than hashing a small text.
const EVP_MD* openssl_blake2b512()
{
    // A failed fetch is remembered too: the null stays, and each later Prehash uses libsodium.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
    return algorithm;
}

crypto_generichash_state* sodium_state(std::array<unsigned char, 384>& state)
{
    return reinterpret_cast<crypto_generichash_state*>(state.data());
}

}

Prehash::Prehash(Library library)
{
    static_assert(sizeof(crypto_generichash_state) <= sizeof(m_state) && alignof(crypto_generichash_state) <= 64);
    auto const* algorithm = library == Library::OpenSslWhereOffered ? openssl_blake2b512() : nullptr;
    if (algorithm) {
        m_openssl = EVP_MD_CTX_new();
        if (m_openssl && EVP_DigestInit_ex2(m_openssl, algorithm, nullptr) == 1)
            return;
        // The pointer must go back to null: update and finish choose the library by it, and the
        // destructor frees it again.
        EVP_MD_CTX_free(m_openssl);
        m_openssl = nullptr;
    }
    (void)sodium_ready();
    // A null key of length zero asks for the plain, unkeyed hash, so both libraries give the same
    // 64 bytes.
    crypto_generichash_init(sodium_state(m_state), nullptr, 0, Digest().size());
}

Prehash::~Prehash()
{
    EVP_MD_CTX_free(m_openssl);
}

void Prehash::update(std::string_view data)
{
    if (m_finished)
        return;
    if (!m_openssl) {
        crypto_generichash_update(sodium_state(m_state), reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return;
    }
    // An update of a plain hash has nothing to fail on; a context that did fail would
    // yield a digest that no signature matches, which refuses the data.
    (void)EVP_DigestUpdate(m_openssl, data.data(), data.size());
}

Digest Prehash::finish()
{
    // A second call returns these zeros, not the earlier digest, so the caller has to keep the
    // first result.
    Digest digest {};
    if (m_finished)
        return digest;
    m_finished = true;
    if (!m_openssl) {
        crypto_generichash_final(sodium_state(m_state), digest.data(), digest.size());
        return digest;
    }
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_openssl, digest.data(), &length) != 1 || length != digest.size())
        digest.fill(0);
    return digest;
}

Digest prehash(std::string_view data)
{
    Prehash hash;
    hash.update(data);
    return hash.finish();
}

namespace {

Result<void> verify_global_signature(const PublicKey& key, const Signature& signature)
{
    // The signed message is the 64 signature bytes followed directly by the comment without its
    // prefix: a 10-character comment makes 74 bytes.
    std::string global_message(signature.signature.begin(), signature.signature.end());
    global_message += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
            reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(), key.key.data())
        != 0)
        return reason(verification_failed);
    return {};
}

}

Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view data, LegacySignatures legacy)
{
    if (!sodium_ready())
        return reason(verification_failed);
    if (signature.key_id != key.key_id)
        return reason(different_key);
    if (!signature.prehashed() && legacy == LegacySignatures::Refused)
        return reason(unexpected_algorithm);
    // The data is hashed only after the cheap checks, so a wrong key costs no pass over it.
    // verify_digest repeats those checks because callers also enter there directly.
    if (signature.prehashed())
        return verify_digest(key, signature, prehash(data));

    if (crypto_sign_verify_detached(
            signature.signature.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.key.data())
        != 0)
        return reason(verification_failed);
    return verify_global_signature(key, signature);
}

Result<void> verify_digest(const PublicKey& key, const Signature& signature, const Digest& digest)
{
    if (!sodium_ready())
        return reason(verification_failed);
    if (signature.key_id != key.key_id)
        return reason(different_key);
    if (!signature.prehashed())
        return reason(unexpected_algorithm);
    // The message signed here is the 64 raw digest bytes, not their hexadecimal text.
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0)
        return reason(verification_failed);
    return verify_global_signature(key, signature);
}

}
