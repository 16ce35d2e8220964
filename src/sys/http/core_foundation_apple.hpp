/*
 * Lets C++ code call Core Foundation while keeping its reference counts balanced. Objects from
 * Create and Copy calls go into an Owned, which releases them once; pointers from Get calls are
 * borrowed and must stay out of it. The text helpers carry std::string to CFString and back
 * through UTF-8, and the error helper builds on both the owner and the reader, falling back to the
 * caller's words.
 */
#pragma once

// The few Core Foundation types and calls the Mac's forms of src/sys/http use, declared as Apple
// documents them (CoreFoundation's CFBase.h, CFData.h, CFArray.h, CFDictionary.h, CFNumber.h,
// CFString.h, CFURL.h, CFError.h), so that no SDK header is read and these files compile with
// the same compilers as the rest. Only for files under __APPLE__.
#if defined(__APPLE__)

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quillfrost_hub::apple {

// Never defined: distinct incomplete types make the compiler reject an array passed as a
// dictionary, while each pointer still converts to CFTypeRef.
struct OpaqueAllocator;
struct OpaqueData;
struct OpaqueArray;
struct OpaqueDictionary;
struct OpaqueString;
struct OpaqueNumber;
struct OpaqueBoolean;
struct OpaqueUrl;
struct OpaqueError;

using CFTypeRef = const void*;
using CFTypeID = unsigned long;
using CFIndex = long;
using Boolean = unsigned char;
using UInt8 = unsigned char;
using OSStatus = int32_t;
using CFStringEncoding = uint32_t;
using CFNumberType = CFIndex;
using CFAllocatorRef = const OpaqueAllocator*;
using CFDataRef = const OpaqueData*;
using CFArrayRef = const OpaqueArray*;
using CFDictionaryRef = const OpaqueDictionary*;
using CFStringRef = const OpaqueString*;
using CFNumberRef = const OpaqueNumber*;
using CFBooleanRef = const OpaqueBoolean*;
using CFURLRef = const OpaqueUrl*;
using CFErrorRef = OpaqueError*;

struct CFArrayCallBacks {
    CFIndex version;
    const void* (*retain)(CFAllocatorRef, const void*);
    void (*release)(CFAllocatorRef, const void*);
    CFStringRef (*copy_description)(const void*);
    Boolean (*equal)(const void*, const void*);
};

constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
constexpr CFStringEncoding kCFStringEncodingISOLatin1 = 0x0201;
constexpr CFNumberType kCFNumberLongLongType = 11;

extern "C" {
// An array created with these callbacks retains its values, so the caller may release its own
// references afterwards.
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
void CFRelease(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
Boolean CFEqual(CFTypeRef first, CFTypeRef second);
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count, const CFArrayCallBacks* callbacks);
CFTypeID CFArrayGetTypeID();
CFIndex CFArrayGetCount(CFArrayRef array);
// The pointer is borrowed from the array and is not to be released by the caller.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
CFTypeID CFDictionaryGetTypeID();
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
CFTypeID CFNumberGetTypeID();
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);
CFTypeID CFBooleanGetTypeID();
Boolean CFBooleanGetValue(CFBooleanRef boolean);
CFTypeID CFStringGetTypeID();
CFStringRef CFStringCreateWithBytes(
    CFAllocatorRef allocator, const UInt8* bytes, CFIndex count, CFStringEncoding encoding, Boolean external_representation);
CFIndex CFStringGetLength(CFStringRef text);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex buffer_size, CFStringEncoding encoding);
CFTypeID CFURLGetTypeID();
CFURLRef CFURLCreateWithBytes(
    CFAllocatorRef allocator, const UInt8* bytes, CFIndex length, CFStringEncoding encoding, CFURLRef base);
CFStringRef CFURLGetString(CFURLRef url);
CFStringRef CFErrorCopyDescription(CFErrorRef error);
}

// One Core Foundation object made by a Create or Copy call, released when it goes.
class Owned {
public:
    Owned() = default;
    // Takes over the caller's reference without retaining; a borrowed pointer given here would be
    // released once too often.
    explicit Owned(CFTypeRef object)
        : m_object(object)
    {
    }
    Owned(Owned&& other) noexcept
        : m_object(other.m_object)
    {
        // Otherwise both destructors would release the same object.
        other.m_object = nullptr;
    }
    Owned& operator=(Owned&& other) noexcept
    {
        // The object held before moves into the other Owned and is released when that one goes,
        // not here.
        std::swap(m_object, other.m_object);
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        // CFRelease must not be given null, which an empty or moved-from Owned holds.
        if (m_object)
            CFRelease(m_object);
    }

    CFTypeRef get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    CFTypeRef m_object { nullptr };
};

inline const UInt8* bytes_of(const std::string& text)
{
    return reinterpret_cast<const UInt8*>(text.data());
}

// A CFString's text as UTF-8; none when it cannot be written so.
inline std::optional<std::string> text_of(CFStringRef text)
{
    if (!text)
        return std::nullopt;
    // The length counts UTF-16 units, each at most three bytes in UTF-8: 5 units need 15 bytes,
    // plus one for the terminator. A size too large to express comes back as -1, which the added
    // one turns into 0, refused below.
    CFIndex const size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    if (size <= 0)
        return std::nullopt;
    std::string buffer(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8))
        return std::nullopt;
    // Drops the unused tail of the worst-case buffer; text with a null character inside is cut
    // there.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

// A CFString made from UTF-8 text; empty when the text is not UTF-8.
inline Owned string_of(const std::string& text)
{
    return Owned(
        CFStringCreateWithBytes(nullptr, bytes_of(text), static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

inline std::string description_of(CFErrorRef error, const std::string& otherwise)
{
    // Owns only the copied description; the error itself remains the caller's to release.
    Owned text(CFErrorCopyDescription(error));
    // A missing or unconvertible description gives the fallback, but an empty one is returned as
    // it is.
    return text_of(static_cast<CFStringRef>(text.get())).value_or(otherwise);
}

}

#endif
