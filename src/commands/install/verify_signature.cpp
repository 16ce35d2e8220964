#include "commands/install/verify_signature.hpp"

#include "sys/minisign.hpp"

namespace quillfrost_hub {

Result<void> verify_signature(std::string_view data, std::string_view signature_text, std::string_view public_key_text)
{
    auto key = minisign::parse_public_key(public_key_text);
    if (!key)
        return make_error("Installer public key is malformed: " + key.message());
    auto signature = minisign::parse_signature(signature_text);
    if (!signature)
        return make_error("Installer signature is malformed: " + signature.message());
    auto verified = minisign::verify(*key, *signature, data, minisign::LegacySignatures::Refused);
    if (!verified)
        return make_error("Installer signature does not match the downloaded bytes: " + verified.message());
    return {};
}

}
