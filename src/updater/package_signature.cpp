#include "updater/package_signature.hpp"

#include "sys/minisign.hpp"
#include "sys/utf8.hpp"
#include "updater/base64.hpp"

namespace quillfrost_hub::updater {

namespace {

Result<std::string> decode_text(const std::string& base64_text)
{
    auto decoded = decode_base64(base64_text);
    if (!decoded)
        return decoded.error();
    if (!is_valid_utf8(*decoded))
        return make_error(undecodable_signature_error(base64_text));
    return decoded;
}

// The second line of a public-key file; the first is an untrusted comment.
std::string_view second_line(std::string_view text)
{
    auto first_break = text.find('\n');
    if (first_break == std::string_view::npos)
        return {};
    auto rest = text.substr(first_break + 1);
    auto line = rest.substr(0, rest.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

}

std::string undecodable_signature_error(std::string_view base64_text)
{
    return "The signature \"" + std::string(base64_text)
        + "\" could not be decoded, please check if it is a valid base64 string. The signature must be the contents of the "
          "`.sig` file generated when the package was signed, as a string.";
}

Result<void> verify_package_signature(
    std::string_view package, const std::string& signature_base64, const std::string& public_key_base64)
{
    auto key_file = decode_text(public_key_base64);
    if (!key_file)
        return key_file.error();
    auto key = minisign::parse_public_key(second_line(*key_file));
    if (!key)
        return key.error();
    auto signature_file = decode_text(signature_base64);
    if (!signature_file)
        return signature_file.error();
    auto signature = minisign::parse_signature(*signature_file);
    if (!signature)
        return signature.error();
    return minisign::verify(*key, *signature, package, minisign::LegacySignatures::Accepted);
}

}
