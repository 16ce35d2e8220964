#pragma once

#include "sys/result.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// OpenSSL's hash context, declared here so that its headers stay out of this one.
struct evp_md_ctx_st;

namespace quillfrost_hub::minisign {

// The reasons a key, a signature or a verification fails, as the verifier words them.
inline constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
inline constexpr std::string_view unsupported_algorithm = "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view different_key = "The signature was created with a different key than the one provided";
inline constexpr std::string_view unexpected_algorithm = "Unexpected signature algorithm";
inline constexpr std::string_view verification_failed = "The signature verification failed";

struct PublicKey {
    std::array<uint8_t, 2> algorithm {};
    std::array<uint8_t, 8> key_id {};
    std::array<uint8_t, 32> key {};
};

struct Signature {
    std::array<uint8_t, 2> algorithm {}; // "Ed": legacy, over the raw data; "ED": over its BLAKE2b-512 hash
    std::array<uint8_t, 8> key_id {};
    std::array<uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature {};

    bool prehashed() const { return algorithm[1] == 'D'; }
};

// The one-line base64 form of a public key (42 bytes once decoded); surrounding white space
// is ignored. The error is one of the reason texts above.
Result<PublicKey> parse_public_key(std::string_view text);

// A public-key file: an untrusted comment line, then the one-line form.
Result<PublicKey> parse_public_key_file(std::string_view text);

// The four lines of a signature file (untrusted comment, signature, "trusted comment: ...",
// global signature); surrounding white space and carriage returns before line feeds are ignored.
Result<Signature> parse_signature(std::string_view text);

enum class LegacySignatures { Refused, Accepted };

// The BLAKE2b-512 hash that a pre-hashed signature signs.
using Digest = std::array<uint8_t, 64>;

// Builds the digest of data that arrives piece by piece, so that checking a pre-hashed
// signature afterwards needs no second pass over the data.
//
// OpenSSL's BLAKE2b does the hashing where it is offered: it hashes about twice as fast as
// libsodium's, and an image's hash runs on the thread that receives its bytes. libsodium's
// takes over when OpenSSL refuses the algorithm (a provider configured without it).
class Prehash {
public:
    enum class Library { OpenSslWhereOffered, Sodium };

    explicit Prehash(Library library = Library::OpenSslWhereOffered);
    ~Prehash();
    Prehash(const Prehash&) = delete;
    Prehash& operator=(const Prehash&) = delete;

    void update(std::string_view data);
    // The digest of everything given so far; the hash cannot be updated afterwards.
    Digest finish();

private:
    // OpenSSL's hash context, or null when libsodium's state below does the hashing.
    evp_md_ctx_st* m_openssl { nullptr };
    // libsodium's hash state, kept opaque so that its header stays out of this one.
    alignas(64) std::array<unsigned char, 384> m_state {};
    bool m_finished { false };
};

Digest prehash(std::string_view data);

// Checks the key identifier, the algorithm, the signature over the data and the global
// signature over the signature and the trusted comment, in that order.
Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view data, LegacySignatures legacy);

// The same checks for a pre-hashed signature, given the digest of the data instead of the
// data. A legacy signature signs the raw data, which a digest cannot stand for: it fails with
// the unexpected-algorithm reason.
Result<void> verify_digest(const PublicKey& key, const Signature& signature, const Digest& digest);

}
