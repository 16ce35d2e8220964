#pragma once

#include "sys/result.hpp"

#include <string>
#include <string_view>

namespace quillfrost_hub::updater {

// Checks the package against its signature text (base64 of a minisign signature file) and
// the update public key (base64 of a minisign public-key file). Legacy signatures, over the
// raw bytes, are accepted as well as pre-hashed ones.
Result<void> verify_package_signature(
    std::string_view package, const std::string& signature_base64, const std::string& public_key_base64);

// The message for base64 text that decodes to bytes which are not UTF-8 text.
std::string undecodable_signature_error(std::string_view base64_text);

}
