/*
 * Checks a minisign signature over an installer, given either its bytes or their finished digest.
 * Both overloads go through one template that parses the key, then the signature, and then calls a
 * lambda with the matching check, so the two report failures in the same words. The first step
 * that fails ends the check.
 */
#include "commands/install/verify_signature.hpp"

namespace quillfrost_hub {

namespace {

// Parses both texts, then hands the signature to the check that needs the data; hashing
// hundreds of mebibytes waits until the texts are known to be well formed.
template <typename Check>
Result<void> parse_and_verify(std::string_view signature_text, std::string_view public_key_text, Check check)
{
    // The key goes first, so when both texts are malformed the error names the key.
    auto key = minisign::parse_public_key(public_key_text);
    if (!key)
        return make_error("Installer public key is malformed: " + key.message());
    auto signature = minisign::parse_signature(signature_text);
    if (!signature)
        return make_error("Installer signature is malformed: " + signature.message());
    auto verified = check(*key, *signature);
    if (!verified)
        return make_error("Installer signature does not match the downloaded bytes: " + verified.message());
    return {};
}

}

Result<void> verify_signature(std::string_view data, std::string_view signature_text, std::string_view public_key_text)
{
    return parse_and_verify(
        signature_text, public_key_text, [&](const minisign::PublicKey& key, const minisign::Signature& signature) {
            // A legacy signature covers the bytes themselves rather than their hash. Refusing it
            // here keeps this overload as strict as the digest one.
            return minisign::verify(key, signature, data, minisign::LegacySignatures::Refused);
        });
}

Result<void> verify_signature(const minisign::Digest& digest, std::string_view signature_text, std::string_view public_key_text)
{
    return parse_and_verify(
        signature_text, public_key_text, [&](const minisign::PublicKey& key, const minisign::Signature& signature) {
            return minisign::verify_digest(key, signature, digest);
        });
}

}
