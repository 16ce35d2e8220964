#pragma once

#include "sys/result.hpp"
#include "sys/signature/minisign.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillfrost_hub::updater {

// Checks the package against its signature text (base64 of a minisign signature file) and
// the update public key (base64 of a minisign public-key file). Legacy signatures, over the
// raw bytes, are accepted as well as pre-hashed ones.
Result<void> verify_package_signature(
    std::string_view package, const std::string& signature_base64, const std::string& public_key_base64);

// Checks a package against its signature text and the update public key while the package
// arrives. A pre-hashed signature signs the package's hash, which is built from each chunk as
// it comes, so that the check at the end needs no second pass over the package; a legacy one
// signs the raw bytes and is checked over the whole package at the end. The texts are read at
// once, but their errors are only given by `verify`, in the order `verify_package_signature`
// gives them.
class PackageVerifier {
public:
    PackageVerifier(const std::string& signature_base64, const std::string& public_key_base64);

    // Whether the chunks are hashed as they come (a pre-hashed signature); else `add` ignores them.
    bool hashes_as_it_arrives() const { return m_hash.has_value(); }
    void add(std::string_view chunk);
    // `package` is everything given to `add`, in order.
    Result<void> verify(std::string_view package);

private:
    Result<minisign::PublicKey> m_key;
    Result<minisign::Signature> m_signature;
    std::optional<minisign::Prehash> m_hash;
};

// The message for base64 text that decodes to bytes which are not UTF-8 text.
std::string undecodable_signature_error(std::string_view base64_text);

}
