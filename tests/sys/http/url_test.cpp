/*
 * Checks parse_url and resolve_url against tables of literal inputs and exact expected results.
 * The parse tests separate two views of one URL: the host and port fields, which are normalised
 * for comparison, and the text, which stays close to what was written. The redirect test resolves
 * Location values against one base. Both functions return results that convert to false on
 * failure, so success is checked before a result is dereferenced.
 */
#include "sys/http/url.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

TEST(Url, HostsAreLowerCaseAndPortsReadAsAPageAndAConnectionSeeThem)
{
    struct Case {
        const char* text;
        const char* host;
        // Empty when the written port is the scheme's default: 443 is dropped under https but kept
        // under http.
        std::optional<int> port;
        std::optional<int> effective_port;
    } const cases[] = {
        { "https://Quillfrost.PRO/hub", "quillfrost.pro", std::nullopt, 443 },
        { "https://quillfrost.pro:443/hub", "quillfrost.pro", std::nullopt, 443 },
        { "https://quillfrost.pro:8443/hub", "quillfrost.pro", 8443, 8443 },
        { "http://localhost:80/", "localhost", std::nullopt, 80 },
        { "http://localhost:443/", "localhost", 443, 443 },
        { "loader://index", "index", std::nullopt, std::nullopt },
        { "loader://index:5/", "index", 5, 5 },
    };
    for (auto const& c : cases) {
        auto url = parse_url(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->effective_port, c.effective_port) << c.text;
    }
}

TEST(Url, TheTextKeepsWhatWasWritten)
{
    // Only the scheme's case and the path's dot segments are normalised; the host keeps its
    // case in the text, which is what requests and stored addresses use.
    auto url = parse_url("HTTPS://Hub.Example:443/a/../b");
    ASSERT_TRUE(url);
    // The default port also stays in the text, while /a/../b collapses to /b.
    EXPECT_EQ(url->text, "https://Hub.Example:443/b");
    EXPECT_EQ(url->scheme, "https");
    // 99999 is above 65535, the largest port number.
    EXPECT_FALSE(parse_url("https://h:99999/"));
    EXPECT_FALSE(parse_url("not a url"));
}

TEST(Url, ARedirectsLocationIsReadAgainstTheUrlItCameFrom)
{
    // The query and last path segment of the base give way to a relative location: update?x=1
    // becomes package?format=signature.
    std::string const base = "https://feed.quillfrost.pro/api/hub/update?x=1";
    struct Case {
        const char* location;
        const char* expected;
    } const cases[] = {
        { "/package/hub.tar.gz", "https://feed.quillfrost.pro/package/hub.tar.gz" },
        { "package?format=signature", "https://feed.quillfrost.pro/api/hub/package?format=signature" },
        { "//downloads.quillfrost.pro/hub", "https://downloads.quillfrost.pro/hub" },
        { "http://127.0.0.1:5175/landing", "http://127.0.0.1:5175/landing" },
        { "/a file", "https://feed.quillfrost.pro/a%20file" },
    };
    for (auto const& c : cases) {
        auto resolved = resolve_url(base, c.location);
        ASSERT_TRUE(resolved) << c.location << ": " << resolved.message();
        EXPECT_EQ(*resolved, c.expected) << c.location;
    }
    EXPECT_FALSE(resolve_url("not a url", "/landing"));
}
