// The system's proxy settings and answers, as CFNetwork documents their dictionaries: the global
// settings keys (kCFNetworkProxiesExceptionsList, a CFArray of CFString host patterns;
// kCFNetworkProxiesExcludeSimpleHostnames, a CFNumber, on when present and nonzero;
// kCFNetworkProxiesProxyAutoConfigEnable and kCFNetworkProxiesProxyAutoConfigURLString) and a
// proxy's keys (kCFProxyTypeKey with one of the kCFProxyType* values, kCFProxyHostNameKey,
// kCFProxyPortNumberKey, kCFProxyAutoConfigurationURLKey, kCFProxyAutoConfigurationJavaScriptKey,
// kCFProxyUsernameKey, kCFProxyPasswordKey).

#include "sys/http/proxy_answers.hpp"
#include "sys/http/redirect_credentials.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

namespace {

// The Mac's own default exceptions, "*.local" and "169.254/16", and an administrator's.
ProxyDictionary const managed_settings = {
    { "kCFNetworkProxiesHTTPSEnable", 1LL },
    { "kCFNetworkProxiesHTTPSProxy", std::string("proxy.corp.example") },
    { "kCFNetworkProxiesHTTPSPort", 3128LL },
    { "kCFNetworkProxiesExceptionsList",
        std::vector<std::string> { "*.local", "169.254/16", "intranet.example.com", ".corp.example", " 10.0.0.0/8 ", "fd00::/8",
            "Downloads.Quillfrost.PRO", "192.168.1.7", "[::1]" } },
    { "kCFNetworkProxiesExcludeSimpleHostnames", 1LL },
};

// The type key is always set, the host key only for a non-empty host and the port key only for a
// nonzero port. proxy("kCFProxyTypeHTTP", "plain.corp.example") thus has no port key, and the 80
// expected for it below has to come from the code under test.
ProxyDictionary proxy(std::string type, std::string host = "", long long port = 0)
{
    ProxyDictionary answer { { "kCFProxyTypeKey", std::move(type) } };
    if (!host.empty())
        answer["kCFProxyHostNameKey"] = std::move(host);
    if (port != 0)
        answer["kCFProxyPortNumberKey"] = port;
    return answer;
}

// Expects a usable proxy: kind and text keep their defaults, so the comparison below also checks
// that read_proxy_answers leaves those two alone for such an answer.
ProxyAnswer route(std::string proxy_url, std::string username = "", std::string password = "")
{
    return ProxyAnswer { .route = { std::move(proxy_url), std::move(username), std::move(password) } };
}

}

TEST(ProxySettings, TheExceptionsAndSimpleHostNamesSendAUrlPastTheProxy)
{
    auto without_simple_names = managed_settings;
    without_simple_names["kCFNetworkProxiesExcludeSimpleHostnames"] = 0LL;
    // Has no exceptions list at all: the switch must work alone, and a missing list must exempt
    // nothing, as wiki.example shows.
    ProxyDictionary const only_simple_names = { { "kCFNetworkProxiesExcludeSimpleHostnames", 1LL } };
    struct Case {
        const char* url;
        const ProxyDictionary& settings;
        // An exact pattern such as intranet.example.com leaves its subdomains out, while
        // ".corp.example" takes subdomains but not corp.example itself. Spaces around a pattern,
        // letter case, the URL's port and the brackets of an IPv6 address make no difference.
        // "fd00::/8" fixes only the first byte, so fd12::1 is in and fe80::1 is out.
        bool bypassed;
    } const cases[] = {
        { "https://printer.local/status", managed_settings, true },
        { "https://printer.local./status", managed_settings, true },
        { "https://local/", without_simple_names, false },
        { "http://169.254.10.20/", managed_settings, true },
        { "http://169.255.0.1/", managed_settings, false },
        { "https://intranet.example.com/", managed_settings, true },
        { "https://www.intranet.example.com/", managed_settings, false },
        { "https://wiki.corp.example/", managed_settings, true },
        { "https://corp.example/", managed_settings, false },
        { "https://10.20.30.40:8443/", managed_settings, true },
        { "https://11.0.0.1/", managed_settings, false },
        { "https://[fd12::1]/", managed_settings, true },
        { "https://[fe80::1]/", managed_settings, false },
        { "https://[::1]:5175/", managed_settings, true },
        { "https://downloads.quillfrost.pro/hub", managed_settings, true },
        { "https://DOWNLOADS.quillfrost.pro/hub", managed_settings, true },
        { "https://quillfrost.pro/api/hub/update", managed_settings, false },
        { "https://192.168.1.7/", managed_settings, true },
        { "https://192.168.1.8/", managed_settings, false },
        { "https://wiki/", managed_settings, true },
        { "https://wiki/", without_simple_names, false },
        { "https://wiki/", only_simple_names, true },
        { "https://wiki.example/", only_simple_names, false },
        { "not a url", managed_settings, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(bypasses_proxies(c.settings, c.url), c.bypassed) << c.url;
}

// The file counts only when the switch is a nonzero number and the URL is more than blanks. A
// dictionary value keeps its type, so the string "1" does not turn the switch on.
TEST(ProxySettings, NameTheirProxyAutoConfigurationFileOnlyWhenEnabled)
{
    struct Case {
        const char* name;
        ProxyDictionary settings;
        // A blank URL must give nullopt and not an empty string, or a caller would take it for a
        // file to fetch.
        std::optional<std::string> expected;
    } const cases[] = {
        { "enabled",
            { { "kCFNetworkProxiesProxyAutoConfigEnable", 1LL },
                { "kCFNetworkProxiesProxyAutoConfigURLString", std::string("http://wpad.corp.example/wpad.dat") } },
            "http://wpad.corp.example/wpad.dat" },
        { "turned off",
            { { "kCFNetworkProxiesProxyAutoConfigEnable", 0LL },
                { "kCFNetworkProxiesProxyAutoConfigURLString", std::string("http://wpad.corp.example/wpad.dat") } },
            std::nullopt },
        { "enabled without a file", { { "kCFNetworkProxiesProxyAutoConfigEnable", 1LL } }, std::nullopt },
        { "a blank file",
            { { "kCFNetworkProxiesProxyAutoConfigEnable", 1LL },
                { "kCFNetworkProxiesProxyAutoConfigURLString", std::string("  ") } },
            std::nullopt },
        { "the switch of another type",
            { { "kCFNetworkProxiesProxyAutoConfigEnable", std::string("1") },
                { "kCFNetworkProxiesProxyAutoConfigURLString", std::string("http://wpad/wpad.dat") } },
            std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(configured_auto_configuration_url(c.settings), c.expected) << c.name;
}

// Thirteen answers go in and eight come out, in the same order. The FTP proxy, the host with user
// and path characters, the two without a host or a type, and the auto-configuration answer without
// a URL are dropped, and none of them stops the reading of those after it.
TEST(ProxyAnswers, AreReadInTheSystemsOrderAndTheUnusableLeftOut)
{
    auto with_credentials = proxy("kCFProxyTypeHTTP", "auth.corp.example", 8080);
    with_credentials["kCFProxyUsernameKey"] = std::string("ada");
    with_credentials["kCFProxyPasswordKey"] = std::string("s3cret");
    std::vector<ProxyDictionary> const answers = {
        proxy("kCFProxyTypeHTTPS", "proxy.corp.example", 3128),
        proxy("kCFProxyTypeFTP", "ftp.corp.example", 21),
        proxy("kCFProxyTypeHTTP", "plain.corp.example"),
        proxy("kCFProxyTypeSOCKS", "fd00::1", 1080),
        proxy("kCFProxyTypeSOCKS", "socks.corp.example", 70000),
        with_credentials,
        proxy("kCFProxyTypeHTTP", "user@evil.example/x", 80),
        proxy("kCFProxyTypeHTTP", "", 80),
        { { "kCFProxyHostNameKey", std::string("untyped.corp.example") } },
        { { "kCFProxyTypeKey", std::string("kCFProxyTypeAutoConfigurationURL") },
            { "kCFProxyAutoConfigurationURLKey", std::string("http://wpad.corp.example/wpad.dat") } },
        { { "kCFProxyTypeKey", std::string("kCFProxyTypeAutoConfigurationURL") } },
        { { "kCFProxyTypeKey", std::string("kCFProxyTypeAutoConfigurationJavaScript") },
            { "kCFProxyAutoConfigurationJavaScriptKey", std::string("function FindProxyForURL(u, h) { return \"DIRECT\"; }") } },
        proxy("kCFProxyTypeNone"),
    };
    std::vector<ProxyAnswer> const expected = {
        route("http://proxy.corp.example:3128"),
        route("http://plain.corp.example:80"),
        route("socks5h://[fd00::1]:1080"),
        route("socks5h://socks.corp.example:1080"),
        route("http://auth.corp.example:8080", "ada", "s3cret"),
        { .kind = ProxyAnswer::Kind::AutoConfigurationUrl, .text = "http://wpad.corp.example/wpad.dat" },
        { .kind = ProxyAnswer::Kind::AutoConfigurationScript, .text = "function FindProxyForURL(u, h) { return \"DIRECT\"; }" },
        ProxyAnswer {},
    };
    auto const read = read_proxy_answers(answers);
    // Ends the test on a wrong count, since the loop would otherwise index past the end of read.
    ASSERT_EQ(read.size(), expected.size());
    // Compares field by field, so that a failure shows which field of which answer differs.
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(read[index].kind, expected[index].kind) << index;
        EXPECT_EQ(read[index].route.proxy, expected[index].route.proxy) << index;
        EXPECT_EQ(read[index].route.username, expected[index].route.username) << index;
        EXPECT_EQ(read[index].route.password, expected[index].route.password) << index;
        EXPECT_EQ(read[index].text, expected[index].text) << index;
    }
    // The last answer was kCFProxyTypeNone, which must read as a direct route and not be dropped
    // like an unusable one.
    EXPECT_TRUE(read.back().route.direct());
    // No answers stay no answers; falling back to a direct connection is the router's part, not
    // the reader's.
    EXPECT_TRUE(read_proxy_answers({}).empty());
}

TEST(RedirectCredentials, FollowOnlyToTheSameSchemeHostAndPort)
{
    struct Case {
        const char* next;
        bool kept;
    } const cases[] = {
        { "https://feed.quillfrost.pro/other", true },
        { "https://FEED.quillfrost.pro:443/other", true },
        { "https://feed.quillfrost.pro:8443/other", false },
        { "http://feed.quillfrost.pro:443/other", false },
        { "http://feed.quillfrost.pro/other", false },
        { "https://downloads.quillfrost.pro/other", false },
        { "https://quillfrost.pro/other", false },
        { "not a url", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(credentials_may_follow("https://feed.quillfrost.pro/api", c.next), c.kept) << c.next;

    // Header names compare without regard to case.
    for (auto const* name :
        { "Authorization", "authorization", "Proxy-Authorization", "PROXY-AUTHORIZATION", "Cookie", "cookie" })
        EXPECT_TRUE(is_credential_header(name)) << name;
    // The whole name has to match: "Cookies" and "X-Authorization" merely contain a credential
    // header's name, and would be caught by a prefix or substring test.
    for (auto const* name : { "Accept", "Cookies", "X-Authorization", "Set-Cookie", "" })
        EXPECT_FALSE(is_credential_header(name)) << name;
}
