/*
 * Checks a package against a base64 signature and public key, either chunk by chunk during a
 * download or in one call. PackageVerifier decodes both texts on construction and keeps any
 * failure until verify, which is where callers learn of it. Chunks passed to add matter only for a
 * prehashed signature.
 */
#include "updater/package_signature.hpp"

#include "sys/signature/minisign.hpp"
#include "sys/text/base64.hpp"
#include "sys/text/utf8.hpp"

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
    // Without a line break there is no key line, and the empty result is left for the key parser
    // to judge.
    if (first_break == std::string_view::npos)
        return {};
    auto rest = text.substr(first_break + 1);
    auto line = rest.substr(0, rest.find('\n'));
    // Files with CRLF line ends would otherwise leave a carriage return at the end of the key.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

Result<minisign::PublicKey> read_public_key(const std::string& public_key_base64)
{
    auto key_file = decode_text(public_key_base64);
    if (!key_file)
        return key_file.error();
    return minisign::parse_public_key(second_line(*key_file));
}

Result<minisign::Signature> read_signature(const std::string& signature_base64)
{
    auto signature_file = decode_text(signature_base64);
    if (!signature_file)
        return signature_file.error();
    return minisign::parse_signature(*signature_file);
}

}

std::string undecodable_signature_error(std::string_view base64_text)
{
    return "The signature \"" + std::string(base64_text)
        + "\" could not be decoded, please check if it is a valid base64 string. The signature must be the contents of the "
          "`.sig` file generated when the package was signed, as a string.";
}

PackageVerifier::PackageVerifier(const std::string& signature_base64, const std::string& public_key_base64)
    : m_key(read_public_key(public_key_base64))
    , m_signature(read_signature(signature_base64))
{
    // The hash exists only for a readable, prehashed signature; its absence makes add do nothing.
    if (m_signature && m_signature->prehashed())
        m_hash.emplace();
}

void PackageVerifier::add(std::string_view chunk)
{
    if (m_hash)
        m_hash->update(chunk);
}

Result<void> PackageVerifier::verify(std::string_view package)
{
    if (!m_key)
        return m_key.error();
    if (!m_signature)
        return m_signature.error();
    // The digest covers what add received, so the whole package must have been added, in order,
    // before this point.
    if (m_hash)
        return minisign::verify_digest(*m_key, *m_signature, m_hash->finish());
    // A signature that is not prehashed covers the package bytes themselves, so the complete
    // package is needed here.
    return minisign::verify(*m_key, *m_signature, package, minisign::LegacySignatures::Accepted);
}

Result<void> verify_package_signature(
    std::string_view package, const std::string& signature_base64, const std::string& public_key_base64)
{
    PackageVerifier verifier(signature_base64, public_key_base64);
    verifier.add(package);
    return verifier.verify(package);
}

}
