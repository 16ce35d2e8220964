/*
 * Turns the certificates OpenSSL holds for a handshake into DER strings, settles which host name
 * they must match, and words a refusal. An entry that cannot be encoded stays in the chain as an
 * empty string.
 */
#include "sys/http/tls_chain.hpp"

#include "sys/http/url.hpp"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace quillfrost_hub {

std::string certificate_der(X509* certificate)
{
    // With no output buffer, i2d_X509 only reports the length needed.
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0)
        return {};
    std::string der(static_cast<size_t>(length), '\0');
    // i2d_X509 moves the pointer it is given past the bytes written, so it gets a copy.
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(certificate, &out) != length)
        return {};
    return der;
}

std::vector<std::string> presented_certificates(x509_store_ctx_st* context)
{
    std::vector<std::string> chain;
    X509* own = X509_STORE_CTX_get0_cert(context);
    if (own)
        chain.push_back(certificate_der(own));
    // For a handshake the untrusted stack is everything the server sent, its own certificate
    // included: that one is not listed twice.
    STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(context);
    for (int i = 0; sent && i < sk_X509_num(sent); ++i) {
        X509* certificate = sk_X509_value(sent, i);
        // The pointer test is the cheap one; X509_cmp also catches a second object holding the
        // same certificate.
        if (certificate != own && (!own || X509_cmp(certificate, own) != 0))
            chain.push_back(certificate_der(certificate));
    }
    return chain;
}

std::optional<std::string> host_to_verify(std::optional<std::string_view> server_name, const std::string& url, HostCheck check)
{
    if (check == HostCheck::Skipped)
        return std::nullopt;
    if (server_name && !server_name->empty())
        return std::string(*server_name);
    auto parsed = parse_url(url);
    // An empty string still asks for a check, unlike nullopt.
    if (!parsed)
        return std::string();
    auto host = parsed->host;
    // "[::1]" becomes "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

std::string certificate_problem(std::string_view reason)
{
    return "SSL certificate problem: " + std::string(reason);
}

}
