// The Mac's form of system_chain_verifier: Security.framework evaluates the chain against the
// keychain's trust settings. No SDK header is read, so that this file compiles with the same
// compilers as the rest; the few types and calls it needs are declared here as Apple documents
// them (Security/SecTrust.h, SecPolicy.h, SecCertificate.h; Core Foundation's in
// core_foundation_apple.hpp). Every other system uses system_chain_verifier.cpp.
#if defined(__APPLE__)

#include "sys/http/chain_verifier.hpp"
#include "sys/http/core_foundation_apple.hpp"

#include <string>
#include <vector>

namespace quillfrost_hub::apple {

struct OpaqueCertificate;
struct OpaquePolicy;
struct OpaqueTrust;

using SecCertificateRef = OpaqueCertificate*;
using SecPolicyRef = OpaquePolicy*;
using SecTrustRef = OpaqueTrust*;

constexpr OSStatus errSecSuccess = 0;

extern "C" {
SecCertificateRef SecCertificateCreateWithData(CFAllocatorRef allocator, CFDataRef data);
SecPolicyRef SecPolicyCreateSSL(Boolean server, CFStringRef hostname);
OSStatus SecTrustCreateWithCertificates(CFTypeRef certificates, CFTypeRef policies, SecTrustRef* trust);
OSStatus SecTrustSetAnchorCertificates(SecTrustRef trust, CFArrayRef anchors);
OSStatus SecTrustSetAnchorCertificatesOnly(SecTrustRef trust, Boolean anchors_only);
bool SecTrustEvaluateWithError(SecTrustRef trust, CFErrorRef* error);
}

}

namespace quillfrost_hub {

namespace {

using namespace apple;

// An array of certificates made from DER; empty when one of them is no certificate.
Owned certificate_array(const std::vector<std::string>& certificates)
{
    std::vector<Owned> made;
    std::vector<const void*> values;
    for (auto const& der : certificates) {
        Owned data(CFDataCreate(nullptr, bytes_of(der), static_cast<CFIndex>(der.size())));
        if (!data)
            return {};
        Owned certificate(SecCertificateCreateWithData(nullptr, static_cast<CFDataRef>(data.get())));
        if (!certificate)
            return {};
        values.push_back(certificate.get());
        made.push_back(std::move(certificate));
    }
    // The array retains what it holds, so the certificates made here may go with it.
    return Owned(CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks));
}

Result<void> evaluate(const PresentedChain& chain)
{
    if (chain.certificates.empty())
        return make_error("the server presented no certificate");
    // An empty name would ask the policy for no name at all, which passes any certificate.
    if (chain.host && chain.host->empty())
        return make_error("no host name to check the server's certificate against");
    Owned certificates = certificate_array(chain.certificates);
    if (!certificates)
        return make_error("the server's certificate could not be read");
    Owned host;
    if (chain.host) {
        host = string_of(*chain.host);
        if (!host)
            return make_error("the host name " + *chain.host + " cannot be checked");
    }
    Owned policy(SecPolicyCreateSSL(true, static_cast<CFStringRef>(host.get())));
    if (!policy)
        return make_error("the system's TLS policy could not be made");
    SecTrustRef made_trust = nullptr;
    if (SecTrustCreateWithCertificates(certificates.get(), policy.get(), &made_trust) != errSecSuccess || !made_trust)
        return make_error("the system could not take the server's certificates");
    Owned trust(made_trust);
    if (!chain.extra_anchors.empty()) {
        Owned anchors = certificate_array(chain.extra_anchors);
        // Anchors set alone would replace the system's roots; the second call keeps them.
        if (!anchors || SecTrustSetAnchorCertificates(made_trust, static_cast<CFArrayRef>(anchors.get())) != errSecSuccess
            || SecTrustSetAnchorCertificatesOnly(made_trust, false) != errSecSuccess)
            return make_error("the configured CA certificates could not be added");
    }
    CFErrorRef error = nullptr;
    if (SecTrustEvaluateWithError(made_trust, &error))
        return {};
    Owned error_held(error);
    if (!error)
        return make_error("the system does not trust the server's certificate");
    return make_error(description_of(error, "the system does not trust the server's certificate"));
}

}

ChainVerifier system_chain_verifier()
{
    return evaluate;
}

}

#endif
