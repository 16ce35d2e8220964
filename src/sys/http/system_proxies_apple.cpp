// The Mac's form of system_proxies: CFNetwork reads the proxy settings the user, an administrator
// or a configuration profile made, and runs PAC scripts. This file only translates: it asks
// CFNetwork and copies what it answers into dictionaries keyed by the names of CFNetwork's
// constants (proxy_answers.hpp decides). No SDK header is read; what it calls is declared here
// as Apple documents it (CFNetwork/CFProxySupport.h). Every other system uses system_proxies.cpp.
#if defined(__APPLE__)

#include "sys/http/core_foundation_apple.hpp"
#include "sys/http/system_proxies.hpp"

#include <vector>

namespace quillfrost_hub::apple {

extern "C" {
// Core Foundation's naming rule sets ownership: what a Copy or Create function returns belongs to
// the caller, so the code below puts it in an Owned; what a Get function returns is borrowed.
CFDictionaryRef CFNetworkCopySystemProxySettings();
CFArrayRef CFNetworkCopyProxiesForURL(CFURLRef url, CFDictionaryRef proxy_settings);
CFArrayRef CFNetworkCopyProxiesForAutoConfigurationScript(CFStringRef script, CFURLRef target_url, CFErrorRef* error);

extern const CFStringRef kCFNetworkProxiesExceptionsList;
extern const CFStringRef kCFNetworkProxiesExcludeSimpleHostnames;
extern const CFStringRef kCFNetworkProxiesProxyAutoConfigEnable;
extern const CFStringRef kCFNetworkProxiesProxyAutoConfigURLString;

extern const CFStringRef kCFProxyTypeKey;
extern const CFStringRef kCFProxyHostNameKey;
extern const CFStringRef kCFProxyPortNumberKey;
extern const CFStringRef kCFProxyAutoConfigurationURLKey;
extern const CFStringRef kCFProxyAutoConfigurationJavaScriptKey;
extern const CFStringRef kCFProxyUsernameKey;
extern const CFStringRef kCFProxyPasswordKey;

extern const CFStringRef kCFProxyTypeNone;
extern const CFStringRef kCFProxyTypeHTTP;
extern const CFStringRef kCFProxyTypeHTTPS;
extern const CFStringRef kCFProxyTypeSOCKS;
extern const CFStringRef kCFProxyTypeAutoConfigurationURL;
extern const CFStringRef kCFProxyTypeAutoConfigurationJavaScript;
}

}

namespace quillfrost_hub {

namespace {

using namespace apple;

// Pairs the address of a CFNetwork constant with its name as text. The string reference is read
// through the pointer at each lookup, so the tables do not depend on its value when they are
// built.
struct Named {
    const CFStringRef* constant;
    const char* name;
};

// The settings the hub reads itself; the proxies for a URL are CFNetwork's answer.
const Named setting_keys[] = {
    { &kCFNetworkProxiesExceptionsList, "kCFNetworkProxiesExceptionsList" },
    { &kCFNetworkProxiesExcludeSimpleHostnames, "kCFNetworkProxiesExcludeSimpleHostnames" },
    { &kCFNetworkProxiesProxyAutoConfigEnable, "kCFNetworkProxiesProxyAutoConfigEnable" },
    { &kCFNetworkProxiesProxyAutoConfigURLString, "kCFNetworkProxiesProxyAutoConfigURLString" },
};

const Named answer_keys[] = {
    { &kCFProxyTypeKey, "kCFProxyTypeKey" },
    { &kCFProxyHostNameKey, "kCFProxyHostNameKey" },
    { &kCFProxyPortNumberKey, "kCFProxyPortNumberKey" },
    { &kCFProxyAutoConfigurationURLKey, "kCFProxyAutoConfigurationURLKey" },
    { &kCFProxyAutoConfigurationJavaScriptKey, "kCFProxyAutoConfigurationJavaScriptKey" },
    { &kCFProxyUsernameKey, "kCFProxyUsernameKey" },
    { &kCFProxyPasswordKey, "kCFProxyPasswordKey" },
};

// A type missing here leaves its answer without kCFProxyTypeKey, and read_answer then drops that
// answer. A type added here needs a branch in read_answer as well.
const Named proxy_types[] = {
    { &kCFProxyTypeNone, "kCFProxyTypeNone" },
    { &kCFProxyTypeHTTP, "kCFProxyTypeHTTP" },
    { &kCFProxyTypeHTTPS, "kCFProxyTypeHTTPS" },
    { &kCFProxyTypeSOCKS, "kCFProxyTypeSOCKS" },
    { &kCFProxyTypeAutoConfigurationURL, "kCFProxyTypeAutoConfigurationURL" },
    { &kCFProxyTypeAutoConfigurationJavaScript, "kCFProxyTypeAutoConfigurationJavaScript" },
};

// Turns a borrowed Core Foundation value into one the hub owns; none for a null, a type not
// handled here or a failed conversion. Each cast follows a check of the type ID, since a
// static_cast from CFTypeRef checks nothing itself.
std::optional<ProxyValue> value_of(CFTypeRef value)
{
    if (!value)
        return std::nullopt;
    auto const type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        auto text = text_of(static_cast<CFStringRef>(value));
        return text ? std::optional<ProxyValue>(*text) : std::nullopt;
    }
    if (type == CFNumberGetTypeID()) {
        long long number = 0;
        // CFNumberGetValue also returns false when the conversion loses something, so a number
        // like 1.5 is dropped and not rounded.
        if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongLongType, &number))
            return std::nullopt;
        return number;
    }
    // CFBoolean has a type ID of its own, apart from CFNumber; as 1 or 0 it lands in the
    // alternative that switched_on reads.
    if (type == CFBooleanGetTypeID())
        return static_cast<long long>(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0);
    if (type == CFURLGetTypeID()) {
        auto text = text_of(CFURLGetString(static_cast<CFURLRef>(value)));
        return text ? std::optional<ProxyValue>(*text) : std::nullopt;
    }
    if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(value);
        std::vector<std::string> texts;
        // Items that are not strings are skipped one by one: two patterns and a number give two
        // texts. An empty array still gives a value, an empty list.
        for (CFIndex index = 0; index < CFArrayGetCount(array); ++index) {
            auto item = CFArrayGetValueAtIndex(array, index);
            if (item && CFGetTypeID(item) == CFStringGetTypeID()) {
                if (auto text = text_of(static_cast<CFStringRef>(item)))
                    texts.push_back(std::move(*text));
            }
        }
        return texts;
    }
    return std::nullopt;
}

ProxyDictionary dictionary_of(CFDictionaryRef dictionary, const Named* keys, size_t count)
{
    ProxyDictionary copied;
    for (size_t index = 0; index < count; ++index) {
        // A key the dictionary lacks comes back as null, which value_of turns into none, so the
        // copy has no entry for it.
        if (auto value = value_of(CFDictionaryGetValue(dictionary, *keys[index].constant)))
            copied[keys[index].name] = std::move(*value);
    }
    return copied;
}

// A proxy's dictionary, its type given by the constant's name.
ProxyDictionary answer_of(CFDictionaryRef answer)
{
    auto copied = dictionary_of(answer, answer_keys, std::size(answer_keys));
    // The copied type is the constant's value, not its name. It is removed first, so that an
    // unknown type leaves no key at all.
    copied.erase("kCFProxyTypeKey");
    auto const type = CFDictionaryGetValue(answer, kCFProxyTypeKey);
    for (auto const& known : proxy_types) {
        // CFEqual compares contents; the dictionary may hold another string object than the
        // constant.
        if (type && CFEqual(type, *known.constant))
            copied["kCFProxyTypeKey"] = std::string(known.name);
    }
    return copied;
}

std::vector<ProxyDictionary> answers_of(CFArrayRef answers)
{
    std::vector<ProxyDictionary> copied;
    if (!answers)
        return copied;
    // Keeps CFNetwork's order, which is the order the proxies are to be tried in.
    for (CFIndex index = 0; index < CFArrayGetCount(answers); ++index) {
        auto answer = CFArrayGetValueAtIndex(answers, index);
        if (answer && CFGetTypeID(answer) == CFDictionaryGetTypeID())
            copied.push_back(answer_of(static_cast<CFDictionaryRef>(answer)));
    }
    return copied;
}

Owned url_of(const std::string& url)
{
    // Null when the bytes do not make a URL; both callers test for it.
    return Owned(CFURLCreateWithBytes(nullptr, bytes_of(url), static_cast<CFIndex>(url.size()), kCFStringEncodingUTF8, nullptr));
}

std::optional<SystemProxyReading> read_settings(const std::string& url)
{
    Owned settings(CFNetworkCopySystemProxySettings());
    if (!settings)
        return std::nullopt;
    auto const dictionary = static_cast<CFDictionaryRef>(settings.get());
    SystemProxyReading reading { dictionary_of(dictionary, setting_keys, std::size(setting_keys)), {} };
    Owned target = url_of(url);
    // The settings alone still count: the reading comes back with no answers, where none would
    // mean the system has no settings.
    if (!target)
        return reading;
    Owned answers(CFNetworkCopyProxiesForURL(static_cast<CFURLRef>(target.get()), dictionary));
    // answers_of copies everything into plain strings and numbers, so nothing in the reading
    // points into the CFArray once it is released.
    reading.answers = answers_of(static_cast<CFArrayRef>(answers.get()));
    return reading;
}

Result<std::vector<ProxyDictionary>> run_script(const std::string& script, const std::string& url)
{
    Owned text = string_of(script);
    // A PAC file is JavaScript text, most often ASCII; one that is not UTF-8 is read as Latin-1,
    // whose every byte is a character.
    if (!text)
        text = Owned(CFStringCreateWithBytes(
            nullptr, bytes_of(script), static_cast<CFIndex>(script.size()), kCFStringEncodingISOLatin1, false));
    Owned target = url_of(url);
    if (!text || !target)
        return make_error("the proxy auto-configuration script cannot be run for " + url);
    CFErrorRef error = nullptr;
    Owned answers(CFNetworkCopyProxiesForAutoConfigurationScript(
        static_cast<CFStringRef>(text.get()), static_cast<CFURLRef>(target.get()), &error));
    // Taken before the first return that follows the call, so the error is held on either path;
    // the raw pointer stays usable below while error_held lives.
    Owned error_held(error);
    // The missing array decides failure, not the error; an empty array is a success with no
    // answers.
    if (!answers)
        return make_error(error ? description_of(error, "the proxy auto-configuration script failed")
                                : "the proxy auto-configuration script gave no answer");
    return answers_of(static_cast<CFArrayRef>(answers.get()));
}

}

SystemProxies system_proxies()
{
    // Both functions are set, which makes the operator bool of SystemProxies true here.
    return { read_settings, run_script };
}

}

#endif
