#pragma once

#include "support/files.hpp"
#include "support/temporary_folder.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillfrost_hub::testing {

enum class SignatureFormat { Prehashed, Legacy };

// A key pair made by the real minisign tool, and signatures made with it, so that our
// verifier is checked against an implementation we did not write.
class MinisignKey {
public:
    MinisignKey();

    // The one-line base64 public key.
    std::string public_key() const;
    // The whole public-key file: untrusted comment line and key line.
    std::string public_key_file() const;
    // The text of the signature file for these bytes.
    std::string sign(std::string_view data, SignatureFormat format = SignatureFormat::Prehashed,
        const std::string& trusted_comment = "timestamp:1700000000\tfile:image.dmg") const;
    // Signs a file in place of bytes held in memory; writes FILE.minisig beside it.
    void sign_file(const std::filesystem::path& file, SignatureFormat format = SignatureFormat::Prehashed) const;

    const std::filesystem::path& public_key_path() const { return m_public_key; }

private:
    TemporaryFolder m_folder;
    std::filesystem::path m_public_key;
    std::filesystem::path m_secret_key;
};

}
