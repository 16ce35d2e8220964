#pragma once

#include "sys/http/proxy_route.hpp"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillfrost_hub {

// A value of a Core Foundation dictionary of proxy settings: a CFString, a CFNumber (a CFBoolean
// as 0 or 1) or a CFArray of CFStrings; a CFURL is given as its text.
using ProxyValue = std::variant<std::string, long long, std::vector<std::string>>;

// The system's proxy settings (CFNetworkCopySystemProxySettings), or one proxy of the list the
// system answers for a URL (CFNetworkCopyProxiesForURL, CFNetworkCopyProxiesForAutoConfigurationScript).
// Keys and proxy types are the names of CFNetwork's constants as Apple documents them
// ("kCFNetworkProxiesExceptionsList", "kCFProxyTypeKey", "kCFProxyTypeHTTPS"): the Mac's form
// fills it through the constants themselves, whose values Apple does not document.
using ProxyDictionary = std::map<std::string, ProxyValue>;

// What the system read from its settings for one URL: the settings and its answers, in order.
struct SystemProxyReading {
    ProxyDictionary settings;
    std::vector<ProxyDictionary> answers;
};

// Whether the settings send the URL past every proxy: its host matches a pattern of the
// exceptions list, or it is a simple host name (no dot) and simple host names are excluded.
bool bypasses_proxies(const ProxyDictionary& settings, const std::string& url);

// The proxy auto-configuration file the settings name, when they enable one.
std::optional<std::string> configured_auto_configuration_url(const ProxyDictionary& settings);

// One usable answer of the system, in the order it gave them.
struct ProxyAnswer {
    enum class Kind {
        Route, // a proxy, or none: `route`
        AutoConfigurationUrl, // a PAC file to fetch and run: `text` is its URL
        AutoConfigurationScript, // a PAC script given whole: `text`
    };
    Kind kind { Kind::Route };
    ProxyRoute route;
    std::string text;

    bool operator==(const ProxyAnswer&) const = default;
};

// The answers the hub can use, in the system's order; one of a type curl cannot speak (FTP), or
// naming no usable host, is left out.
std::vector<ProxyAnswer> read_proxy_answers(const std::vector<ProxyDictionary>& answers);

}
