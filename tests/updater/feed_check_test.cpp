/*
 * Runs check_for_update against loopback HTTPS servers and compares what it offers, which error it
 * gives and what it asked for. A test starts a Feed with a fixed status and body, puts its
 * endpoint into a HubUpdater through updater_for, and usually flattens the result to one string
 * with outcome. The feed records paths and headers under a mutex, so a test can also tell which
 * endpoints were asked and in what form. updater_for leaves the arch at the HubUpdater default,
 * which the expected paths and keys spell as darwin-x86_64.
 */
#include "support/loopback_server.hpp"
#include "updater/feed_check.hpp"
#include "updater/update_arch.hpp"

#include <gtest/gtest.h>
#include <mutex>

using namespace quillfrost_hub;
using namespace quillfrost_hub::updater;
using quillfrost_hub::testing::LoopbackServer;

namespace {

constexpr const char* feed_path = "/api/hub/update/{{target}}-{{arch}}/{{current_version}}";

// An HTTPS feed on loopback that answers every request with one status and body, and records
// what it was asked.
class Feed {
public:
    // The handler captures this and is registered before the server starts, so the object must
    // stay at one address for as long as the server answers.
    Feed(int status, std::string body)
    {
        m_server.routes().Get(R"(/.*)", [this, status, body](const httplib::Request& request, httplib::Response& response) {
            // Handlers run on the server's threads while the test reads the records from its own,
            // hence the lock here and in the getters.
            std::lock_guard lock(m_mutex);
            // target is the request line's text before percent-decoding, which lets a test see %2B
            // in place of a plus sign.
            m_paths.push_back(request.target);
            // Replaced with each request, so header() speaks for the latest one and an earlier
            // request's token cannot linger.
            m_last_headers = request.headers;
            response.status = status;
            if (status != 204)
                response.set_content(body, "application/json");
        });
        m_server.start();
    }

    std::string endpoint() const { return m_server.url(feed_path); }
    size_t requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths.size();
    }
    std::string last_path() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths.empty() ? "" : m_paths.back();
    }
    std::string header(const char* name) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_last_headers.find(name);
        return found == m_last_headers.end() ? "(absent)" : found->second;
    }

private:
    LoopbackServer m_server;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
    httplib::Headers m_last_headers;
};

HubUpdater updater_for(std::vector<std::string> endpoints, const char* version = "0.1.4")
{
    HubUpdater hub_updater;
    hub_updater.endpoints = std::move(endpoints);
    // version must be valid semver, because the parsed result is dereferenced without a test.
    hub_updater.current_version = *parse_semver(version);
    hub_updater.extra_ca_file = quillfrost_hub::testing::test_certificates().ca_file;
    return hub_updater;
}

std::string flat_release(const std::string& version)
{
    // version is pasted in unescaped, so it must not hold quotes or backslashes.
    return R"({"version":")" + version + R"(","notes":"Fixes","url":"https://downloads.example/hub.tar.gz","signature":"c2ln"})";
}

// "none" for no update, the offered version for an update, or the error text.
std::string outcome(const Result<std::optional<AvailableUpdate>>& checked)
{
    if (!checked)
        return "error: " + checked.message();
    return *checked ? (*checked)->version : "none";
}

// An endpoint that refuses connections: nothing listens on port 1 of the loopback interface.
std::string unreachable_endpoint()
{
    return "https://127.0.0.1:1/api/hub/update/{{target}}-{{arch}}/{{current_version}}";
}

}

TEST(FeedCheck, OfferedVersionsAgainstTheRunningOne)
{
    // A leading v is dropped, and a pre-release sorts below its release: 0.1.4-rc.1 is not offered
    // to 0.1.4, while 0.2.0-beta.1 is. Build metadata counts too, so 0.1.4+2 is newer than 0.1.4,
    // although semver precedence ignores it.
    struct Case {
        const char* running;
        // Two rows hold the same darwin-aarch64 platform and differ in version: 0.2.0 ends in an
        // error about the missing platform, 0.1.0 in none. The version is therefore compared
        // before a package is looked for. The windows-x86_64 row shows that an incomplete entry
        // for another platform still fails the document.
        std::string document;
        const char* expected;
    } const cases[] = {
        { "0.1.4", flat_release("v1.2.3"), "1.2.3" },
        { "0.1.4", flat_release("1.2.3"), "1.2.3" },
        { "0.1.4", flat_release("0.1.4"), "none" },
        { "0.1.4", flat_release("0.1.3"), "none" },
        { "0.1.4", flat_release("0.1.4+2"), "0.1.4+2" },
        { "0.1.4", flat_release("0.1.4-rc.1"), "none" },
        { "0.1.4", flat_release("0.2.0-beta.1"), "0.2.0-beta.1" },
        { "0.1.4", R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"https://h/a","signature":"s"}}})",
            "error: None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the response "
            "`platforms` object" },
        { "0.1.4", R"({"version":"0.1.0","platforms":{"darwin-aarch64":{"url":"https://h/a","signature":"s"}}})", "none" },
        { "0.1.4",
            R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"https://h/p","signature":"s"},"windows-x86_64":{"url":"https://h/w"}}})",
            "error: missing field `signature`" },
        { "0.1.4", R"({"version":5,"url":"https://h/p","signature":"s"})",
            "error: invalid type: integer `5`, expected a semver version string" },
    };
    for (auto const& c : cases) {
        Feed feed(200, c.document);
        EXPECT_EQ(outcome(check_for_update(updater_for({ feed.endpoint() }, c.running))), c.expected) << c.document;
    }
}

TEST(FeedCheck, PlatformsWinOverTheTopLevelUrlAndTheAppKeyComesFirst)
{
    // The three URLs carry different signatures, so a mix of one entry's URL with another's
    // signature would show. The app entry is written last and still wins: the order comes from the
    // key list, not from the document.
    Feed feed(200, R"({"version":"0.2.0","url":"https://h/top","signature":"top","pub_date":"2026-06-17T21:00:00Z",
        "platforms":{"darwin-x86_64":{"url":"https://h/plain","signature":"plain"},"darwin-x86_64-app":{"url":"https://h/app","signature":"app"}}})");
    auto checked = check_for_update(updater_for({ feed.endpoint() }));
    ASSERT_TRUE(checked && *checked) << outcome(checked);
    auto const& update = **checked;
    EXPECT_EQ(update.download_url, "https://h/app");
    EXPECT_EQ(update.signature, "app");
    EXPECT_EQ(update.platform_key, "darwin-x86_64-app");
    EXPECT_EQ(update.pub_date, "2026-06-17T21:00:00Z");
    EXPECT_EQ(update.current_version, "0.1.4");
    EXPECT_EQ(Json::parse(update.raw_json).at("url"), "https://h/top");
}

TEST(FeedCheck, TheRawDocumentIsTheFeedTextAsWritten)
{
    // The space before a colon, the gap in the empty array, the line feed and the repeated x would
    // be lost if the text were parsed and written out again.
    std::string const written
        = "{\"version\" : \"0.2.0\", \"x\":1, \"x\":{\"y\":[ ]},\n \"url\":\"https://h/p\",\"signature\":\"s\"}";
    // White space around the document is not part of raw_json; the space within it is.
    Feed feed(200, "\n " + written + "\r\n");
    auto checked = check_for_update(updater_for({ feed.endpoint() }));
    ASSERT_TRUE(checked && *checked) << outcome(checked);
    EXPECT_EQ((*checked)->raw_json, written);
}

TEST(FeedCheck, TheProcessorDecidesTheArchTheKeysAndTheFeedPath)
{
    struct Case {
        Processor processor;
        std::string_view arch;
        std::vector<std::string> keys;
        std::string path;
    } const cases[] = {
        { Processor::X86_64, "x86_64", { "darwin-x86_64-app", "darwin-x86_64" }, "/api/hub/update/darwin-x86_64/0.1.4" },
        { Processor::Arm64, "aarch64", { "darwin-aarch64-app", "darwin-aarch64" }, "/api/hub/update/darwin-aarch64/0.1.4" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(update_arch(c.processor), c.arch);
        Feed feed(204, "");
        auto hub_updater = updater_for({ feed.endpoint() });
        // Set from the table and not from the machine, so both rows give the same result wherever
        // the test runs.
        hub_updater.arch = update_arch(c.processor);
        EXPECT_EQ(platform_keys(hub_updater), c.keys) << c.arch;
        EXPECT_EQ(outcome(check_for_update(hub_updater)), "none") << c.arch;
        EXPECT_EQ(feed.last_path(), c.path);
    }
}

TEST(FeedCheck, RequestCarriesTheFilledUrlAndTheUpdaterHeaders)
{
    Feed feed(204, "");
    // The plus sign of the build metadata must be percent-encoded in the path, so 1.0.0+5 is asked
    // for as 1.0.0%2B5.
    auto hub_updater = updater_for({ feed.endpoint() }, "1.0.0+5");
    set_header(hub_updater.headers, "Authorization", "Bearer token-1");
    EXPECT_EQ(outcome(check_for_update(hub_updater)), "none");
    EXPECT_EQ(feed.last_path(), "/api/hub/update/darwin-x86_64/1.0.0%2B5");
    EXPECT_EQ(feed.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(feed.header("Accept"), "application/json");
    EXPECT_EQ(feed.header("User-Agent"), updater_user_agent());

    auto without_token = updater_for({ feed.endpoint() });
    EXPECT_EQ(outcome(check_for_update(without_token)), "none");
    EXPECT_EQ(feed.header("Authorization"), "(absent)");
}

TEST(FeedCheck, EndpointsAreAskedInOrderWithTheLastErrorRules)
{
    Feed no_content(204, "");
    Feed never_asked(200, flat_release("9.0.0"));
    EXPECT_EQ(outcome(check_for_update(updater_for({ no_content.endpoint(), never_asked.endpoint() }))), "none");
    EXPECT_EQ(never_asked.requests(), 0u);

    // The body names version 9.0.0, yet the status alone decides: these answers end in the general
    // fetch error, not in one about the document's missing fields.
    for (int status : { 404, 401, 500 }) {
        Feed refusing(status, R"({"version":"9.0.0"})");
        EXPECT_EQ(outcome(check_for_update(updater_for({ refusing.endpoint() }))),
            "error: Could not fetch a valid release JSON from the remote")
            << status;
    }

    auto unreachable = unreachable_endpoint();
    Feed missing(404, "");
    // The connection error comes first and the 404 after it. The second endpoint is asked, but its
    // 404 does not replace the remembered error, so the result still names the unreachable URL.
    auto first_error = outcome(check_for_update(updater_for({ unreachable, missing.endpoint() })));
    auto expected_url = unreachable.substr(0, unreachable.find("/api/")) + "/api/hub/update/darwin-x86_64/0.1.4";
    EXPECT_EQ(first_error, "error: error sending request for url (" + expected_url + ")");
    EXPECT_EQ(missing.requests(), 1u);

    // A document that is not a release is remembered, and a later valid one clears it.
    Feed incomplete(200, R"({"notes":"no version"})");
    Feed valid(200, flat_release("0.3.0"));
    EXPECT_EQ(outcome(check_for_update(updater_for({ incomplete.endpoint() }))), "error: missing field `version`");
    EXPECT_EQ(outcome(check_for_update(updater_for({ incomplete.endpoint(), valid.endpoint() }))), "0.3.0");
}

TEST(FeedCheck, BodiesThatAreNotReleaseJsonEndTheCheckAtOnce)
{
    std::string const deep = std::string(1000, '[') + std::string(1000, ']');
    // 17 << 20 is 17,825,792 characters of notes in otherwise well-formed JSON, so it is the size
    // that gets this body refused.
    std::string const huge = R"({"version":"0.2.0","notes":")" + std::string(17 << 20, 'x') + "\"}";
    for (auto const* body : { "<html>maintenance</html>", "", deep.c_str(), huge.c_str() }) {
        Feed broken(200, body);
        Feed valid(200, flat_release("0.3.0"));
        auto checked = check_for_update(updater_for({ broken.endpoint(), valid.endpoint() }));
        auto url = broken.endpoint();
        url = url.substr(0, url.find("/api/")) + "/api/hub/update/darwin-x86_64/0.1.4";
        EXPECT_EQ(outcome(checked), "error: error decoding response body for url (" + url + ")")
            << std::string(body).substr(0, 40);
        // Unlike a document with a missing field, which lets the next endpoint be tried, an
        // undecodable body stops the search, so the valid feed is not reached.
        EXPECT_EQ(valid.requests(), 0u);
    }
}

TEST(FeedCheck, EndpointTemplatesThatAreNotUrlsFailWithTheParserMessage)
{
    EXPECT_EQ(outcome(check_for_update(updater_for({ "/api/hub/update" }))), "error: relative URL without a base");
}

TEST(FeedCheck, PageOptionsAllowDowngradesAndNameTheTarget)
{
    Feed older(200, flat_release("0.1.0"));
    EXPECT_EQ(outcome(check_for_update(updater_for({ older.endpoint() }), { .allow_downgrades = true })), "0.1.0");
    // Allowing downgrades lets 0.1.0 be offered to 0.1.4, but the running version itself is still
    // not an update.
    Feed same(200, flat_release("0.1.4"));
    EXPECT_EQ(outcome(check_for_update(updater_for({ same.endpoint() }), { .allow_downgrades = true })), "none");

    Feed platforms(200,
        R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"https://h/p","signature":"s"},"linux-custom":{"url":"https://h/l","signature":"l"}}})");
    // A named target is looked up under its own name with no arch appended, while the path still
    // gets the arch: linux-custom as the key, linux-custom-x86_64 in the request.
    auto named = check_for_update(updater_for({ platforms.endpoint() }), { .target = "linux-custom" });
    ASSERT_TRUE(named && *named) << outcome(named);
    EXPECT_EQ((*named)->download_url, "https://h/l");
    EXPECT_EQ(platforms.last_path(), "/api/hub/update/linux-custom-x86_64/0.1.4");
    EXPECT_EQ(outcome(check_for_update(updater_for({ platforms.endpoint() }), { .target = "freebsd" })),
        "error: the platform `freebsd` was not found in the response `platforms` object");
}

TEST(FeedCheck, APackageUrlOfAnySchemeIsOffered)
{
    // Whether a package may be fetched is decided where it is fetched, with the token.
    struct Case {
        const char* offered;
        const char* download_url; // as the URL parser writes it
    } const cases[] = {
        { "http://downloads.example/hub.tar.gz", "http://downloads.example/hub.tar.gz" },
        { "ftp://downloads.example/hub.tar.gz", "ftp://downloads.example/hub.tar.gz" },
        { "HTTPS://downloads.example/hub.tar.gz", "https://downloads.example/hub.tar.gz" },
    };
    for (auto const& c : cases) {
        Feed feed(200,
            R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":")" + std::string(c.offered) + R"(","signature":"s"}}})");
        auto found = check_for_update(updater_for({ feed.endpoint() }));
        ASSERT_TRUE(found && *found) << outcome(found);
        // Parsing lowers the scheme's case, so HTTPS becomes https; http and ftp come through as
        // offered.
        EXPECT_EQ((*found)->download_url, c.download_url);
    }
}
