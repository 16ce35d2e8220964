#include "sys/http/proxy_answers.hpp"

#include "sys/http/url.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillfrost_hub {

namespace {

const std::string* text_of(const ProxyDictionary& dictionary, const std::string& key)
{
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : std::get_if<std::string>(&found->second);
}

std::optional<long long> number_of(const ProxyDictionary& dictionary, const std::string& key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end())
        return std::nullopt;
    if (auto const* number = std::get_if<long long>(&found->second))
        return *number;
    return std::nullopt;
}

// Apple documents the switches as present with a nonzero value.
bool switched_on(const ProxyDictionary& dictionary, const std::string& key)
{
    return number_of(dictionary, key).value_or(0) != 0;
}

std::string lower_case(std::string_view text)
{
    std::string lowered(text);
    std::transform(
        lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

std::string_view trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An address as its bytes, network order: 4 for IPv4, 16 for IPv6; none for a name.
std::optional<std::vector<uint8_t>> address_bytes(const std::string& host)
{
    std::array<uint8_t, 16> bytes {};
    if (inet_pton(AF_INET, host.c_str(), bytes.data()) == 1)
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4);
    if (inet_pton(AF_INET6, host.c_str(), bytes.data()) == 1)
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    return std::nullopt;
}

// The URL's host as the patterns are written: lower case, an IPv6 address without its
// brackets, no final dot.
std::string host_of(const std::string& url)
{
    auto parsed = parse_url(url);
    if (!parsed)
        return "";
    std::string host = parsed->host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

bool is_simple_host_name(const std::string& host)
{
    return !host.empty() && host.find_first_of(".:") == std::string::npos;
}

// "*" stands for any run of characters, dots included.
bool matches_wildcards(std::string_view pattern, std::string_view host)
{
    size_t p = 0, h = 0, star = std::string_view::npos, resume = 0;
    while (h < host.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = h;
        } else if (p < pattern.size() && pattern[p] == host[h]) {
            ++p;
            ++h;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            h = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// "169.254/16", "10.0.0.0/8", "fd00::/8": a network and the number of its leading bits. An
// IPv4 network may leave out its trailing zero parts, as the Mac's own default "169.254/16" does.
bool in_network(std::string_view pattern, const std::vector<uint8_t>& address)
{
    auto const slash = pattern.find('/');
    if (slash == std::string_view::npos)
        return false;
    std::string network(pattern.substr(0, slash));
    auto const bits_text = pattern.substr(slash + 1);
    unsigned bits = 0;
    auto [end, problem] = std::from_chars(bits_text.data(), bits_text.data() + bits_text.size(), bits);
    if (problem != std::errc() || end != bits_text.data() + bits_text.size() || bits_text.empty())
        return false;
    if (network.find(':') == std::string::npos) {
        auto const parts = std::count(network.begin(), network.end(), '.') + 1;
        for (auto part = parts; part < 4; ++part)
            network += ".0";
    }
    auto network_bytes = address_bytes(network);
    if (!network_bytes || network_bytes->size() != address.size() || bits > address.size() * 8)
        return false;
    for (unsigned bit = 0; bit < bits; ++bit) {
        uint8_t const mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        if (((*network_bytes)[bit / 8] & mask) != (address[bit / 8] & mask))
            return false;
    }
    return true;
}

// A pattern of the exceptions list: a host or address as it is, one with "*" wildcards
// ("*.local"), a domain with a leading dot for the names under it (".example.com"), or a
// network of addresses ("169.254/16").
bool matches_exception(std::string_view written, const std::string& host)
{
    std::string pattern = lower_case(trimmed(written));
    if (pattern.size() >= 2 && pattern.front() == '[' && pattern.back() == ']')
        pattern = pattern.substr(1, pattern.size() - 2);
    if (pattern.empty())
        return false;
    auto const address = address_bytes(host);
    if (pattern.find('/') != std::string::npos)
        return address && in_network(pattern, *address);
    if (address) {
        auto pattern_address = address_bytes(pattern);
        if (pattern_address)
            return *pattern_address == *address;
    }
    if (pattern.find('*') != std::string::npos)
        return matches_wildcards(pattern, host);
    if (pattern.front() == '.')
        return host.size() > pattern.size() && host.ends_with(pattern);
    return host == pattern;
}

// A host that can stand in a proxy URL as it is: a name of letters, digits, '-', '_' and '.', or
// an address. Anything else (a space, "@", "/") would make curl read another URL than the one meant.
std::optional<std::string> url_host(const std::string& host)
{
    if (host.empty())
        return std::nullopt;
    if (host.find(':') != std::string::npos) {
        std::array<uint8_t, 16> bytes {};
        if (inet_pton(AF_INET6, host.c_str(), bytes.data()) != 1)
            return std::nullopt;
        return "[" + host + "]";
    }
    bool const plain = std::all_of(
        host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
    if (!plain)
        return std::nullopt;
    return host;
}

std::optional<ProxyAnswer> proxy_route_answer(const ProxyDictionary& answer, std::string_view scheme, long long default_port)
{
    auto const* host = text_of(answer, "kCFProxyHostNameKey");
    auto written_host = host ? url_host(*host) : std::nullopt;
    if (!written_host)
        return std::nullopt;
    auto port = number_of(answer, "kCFProxyPortNumberKey").value_or(0);
    if (port <= 0 || port > 65535)
        port = default_port;
    ProxyAnswer read;
    read.route.proxy = std::string(scheme) + "://" + *written_host + ":" + std::to_string(port);
    if (auto const* username = text_of(answer, "kCFProxyUsernameKey"))
        read.route.username = *username;
    if (auto const* password = text_of(answer, "kCFProxyPasswordKey"))
        read.route.password = *password;
    return read;
}

std::optional<ProxyAnswer> read_answer(const ProxyDictionary& answer)
{
    auto const* type = text_of(answer, "kCFProxyTypeKey");
    if (!type)
        return std::nullopt;
    if (*type == "kCFProxyTypeNone")
        return ProxyAnswer {};
    // Both are spoken to in plain HTTP; an HTTPS proxy is the one for https URLs, reached with CONNECT.
    if (*type == "kCFProxyTypeHTTP" || *type == "kCFProxyTypeHTTPS")
        return proxy_route_answer(answer, "http", 80);
    // SOCKS 5, the proxy resolving the server's name as the Mac's own clients have it do.
    if (*type == "kCFProxyTypeSOCKS")
        return proxy_route_answer(answer, "socks5h", 1080);
    if (*type == "kCFProxyTypeAutoConfigurationURL") {
        auto const* url = text_of(answer, "kCFProxyAutoConfigurationURLKey");
        if (!url || url->empty())
            return std::nullopt;
        return ProxyAnswer { .kind = ProxyAnswer::Kind::AutoConfigurationUrl, .text = *url };
    }
    if (*type == "kCFProxyTypeAutoConfigurationJavaScript") {
        auto const* script = text_of(answer, "kCFProxyAutoConfigurationJavaScriptKey");
        if (!script || script->empty())
            return std::nullopt;
        return ProxyAnswer { .kind = ProxyAnswer::Kind::AutoConfigurationScript, .text = *script };
    }
    return std::nullopt;
}

}

bool bypasses_proxies(const ProxyDictionary& settings, const std::string& url)
{
    auto const host = host_of(url);
    if (host.empty())
        return false;
    if (switched_on(settings, "kCFNetworkProxiesExcludeSimpleHostnames") && is_simple_host_name(host))
        return true;
    auto found = settings.find("kCFNetworkProxiesExceptionsList");
    if (found == settings.end())
        return false;
    auto const* patterns = std::get_if<std::vector<std::string>>(&found->second);
    return patterns && std::any_of(patterns->begin(), patterns->end(), [&](const std::string& pattern) {
        return matches_exception(pattern, host);
    });
}

std::optional<std::string> configured_auto_configuration_url(const ProxyDictionary& settings)
{
    if (!switched_on(settings, "kCFNetworkProxiesProxyAutoConfigEnable"))
        return std::nullopt;
    auto const* url = text_of(settings, "kCFNetworkProxiesProxyAutoConfigURLString");
    if (!url || trimmed(*url).empty())
        return std::nullopt;
    return std::string(trimmed(*url));
}

std::vector<ProxyAnswer> read_proxy_answers(const std::vector<ProxyDictionary>& answers)
{
    std::vector<ProxyAnswer> read;
    for (auto const& answer : answers) {
        if (auto usable = read_answer(answer))
            read.push_back(std::move(*usable));
    }
    return read;
}

}
