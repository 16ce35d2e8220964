// The Mac's form of system_chain_verifier: Security.framework evaluates the chain against the
// keychain's trust settings. No SDK header is read, so that this file compiles with the same
// compilers as the rest; the few types and calls it needs are declared here as Apple documents
// them (Security/SecTrust.h, SecPolicy.h, SecCertificate.h; CoreFoundation's CFBase.h,
// CFData.h, CFArray.h, CFString.h, CFError.h). Every other system uses
// system_chain_verifier.cpp.
#if defined(__APPLE__)

#include "sys/http/chain_verifier.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillfrost_hub::apple {

struct OpaqueAllocator;
struct OpaqueData;
struct OpaqueArray;
struct OpaqueString;
struct OpaqueError;
struct OpaqueCertificate;
struct OpaquePolicy;
struct OpaqueTrust;

using CFTypeRef = const void*;
using CFIndex = long;
using Boolean = unsigned char;
using UInt8 = unsigned char;
using OSStatus = int32_t;
using CFStringEncoding = uint32_t;
using CFAllocatorRef = const OpaqueAllocator*;
using CFDataRef = const OpaqueData*;
using CFArrayRef = const OpaqueArray*;
using CFStringRef = const OpaqueString*;
using CFErrorRef = OpaqueError*;
using SecCertificateRef = OpaqueCertificate*;
using SecPolicyRef = OpaquePolicy*;
using SecTrustRef = OpaqueTrust*;

struct CFArrayCallBacks {
    CFIndex version;
    const void* (*retain)(CFAllocatorRef, const void*);
    void (*release)(CFAllocatorRef, const void*);
    CFStringRef (*copy_description)(const void*);
    Boolean (*equal)(const void*, const void*);
};

constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
constexpr OSStatus errSecSuccess = 0;

extern "C" {
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
void CFRelease(CFTypeRef object);
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count, const CFArrayCallBacks* callbacks);
CFStringRef CFStringCreateWithBytes(
    CFAllocatorRef allocator, const UInt8* bytes, CFIndex count, CFStringEncoding encoding, Boolean external_representation);
Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex buffer_size, CFStringEncoding encoding);
CFStringRef CFErrorCopyDescription(CFErrorRef error);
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

// One Core Foundation object made by a Create or Copy call, released when it goes.
class Owned {
public:
    Owned() = default;
    explicit Owned(CFTypeRef object)
        : m_object(object)
    {
    }
    Owned(Owned&& other) noexcept
        : m_object(other.m_object)
    {
        other.m_object = nullptr;
    }
    Owned& operator=(Owned&& other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (m_object)
            CFRelease(m_object);
    }

    CFTypeRef get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    CFTypeRef m_object { nullptr };
};

const UInt8* bytes_of(const std::string& text)
{
    return reinterpret_cast<const UInt8*>(text.data());
}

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

std::string description_of(CFErrorRef error)
{
    Owned text(CFErrorCopyDescription(error));
    char buffer[2048];
    if (!text || !CFStringGetCString(static_cast<CFStringRef>(text.get()), buffer, sizeof buffer, kCFStringEncodingUTF8))
        return "the system does not trust the server's certificate";
    return buffer;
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
        host = Owned(CFStringCreateWithBytes(
            nullptr, bytes_of(*chain.host), static_cast<CFIndex>(chain.host->size()), kCFStringEncodingUTF8, false));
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
    return make_error(description_of(error));
}

}

ChainVerifier system_chain_verifier()
{
    return evaluate;
}

}

#endif
