// The Mac's form of system_says_translocated. SecTranslocateIsTranslocatedURL is exported by
// Security.framework since macOS 10.12, but its header (SecTranslocate.h) is not in the SDK, so
// it is looked up at run time and its absence answers "cannot tell". CoreFoundation's one call
// is declared here as CFURL.h documents it, so that no SDK header is read.
#if defined(__APPLE__)

#include "sys/files/translocation.hpp"

#include <dlfcn.h>

namespace quillfrost_hub {

namespace {

struct OpaqueAllocator;
struct OpaqueUrl;
struct OpaqueError;
using CFAllocatorRef = const OpaqueAllocator*;
using CFURLRef = const OpaqueUrl*;
using CFErrorRef = OpaqueError*;
using CFIndex = long;
using Boolean = unsigned char;
using UInt8 = unsigned char;

extern "C" {
CFURLRef CFURLCreateFromFileSystemRepresentation(
    CFAllocatorRef allocator, const UInt8* buffer, CFIndex length, Boolean is_directory);
void CFRelease(const void* object);
}

// bool SecTranslocateIsTranslocatedURL(CFURLRef path, bool* isTranslocated, CFErrorRef* error)
using IsTranslocated = bool (*)(CFURLRef, bool*, CFErrorRef*);

}

std::optional<bool> system_says_translocated(const std::filesystem::path& bundle)
{
    auto const is_translocated = reinterpret_cast<IsTranslocated>(::dlsym(RTLD_DEFAULT, "SecTranslocateIsTranslocatedURL"));
    if (!is_translocated)
        return std::nullopt;
    auto const& text = bundle.native();
    auto url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size()), true);
    if (!url)
        return std::nullopt;
    bool translocated = false;
    CFErrorRef error = nullptr;
    bool answered = is_translocated(url, &translocated, &error);
    if (error)
        CFRelease(error);
    CFRelease(url);
    if (!answered)
        return std::nullopt;
    return translocated;
}

}

#endif
