#pragma once

#include "sys/result.hpp"
#include "sys/signature/minisign.hpp"

#include <string_view>

namespace quillfrost_hub {

// Checks a downloaded installer against its published minisign signature and the installer
// public key. Only pre-hashed signatures are accepted.
Result<void> verify_signature(std::string_view data, std::string_view signature_text, std::string_view public_key_text);

// The same check given the BLAKE2b-512 digest of the download, hashed while it arrived.
Result<void> verify_signature(const minisign::Digest& digest, std::string_view signature_text, std::string_view public_key_text);

}
