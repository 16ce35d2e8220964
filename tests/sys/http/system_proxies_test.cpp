// The system's proxy settings followed for every request, against a stand-in of CFNetwork and a
// real CONNECT proxy on loopback. The stand-in answers as CFNetwork documents its functions:
// CFNetworkCopyProxiesForURL gives a list of proxy dictionaries to try in order (the first, then
// the second if the first fails, and so on), kCFProxyTypeNone meaning a direct connection;
// CFNetworkCopyProxiesForAutoConfigurationScript runs a PAC script for a URL and answers the same
// way, or fails with a CFError.

#include "support/connect_proxy.hpp"
#include "support/loopback_server.hpp"
#include "sys/http/http_client.hpp"
#include "sys/http/system_proxy_router.hpp"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// Leaves out an empty host and a port of 0, so that a type given alone, as direct() does, makes a
// dictionary with that single key.
ProxyDictionary proxy(std::string type, std::string host = "", long long port = 0)
{
    ProxyDictionary answer { { "kCFProxyTypeKey", std::move(type) } };
    if (!host.empty())
        answer["kCFProxyHostNameKey"] = std::move(host);
    if (port != 0)
        answer["kCFProxyPortNumberKey"] = port;
    return answer;
}

ProxyDictionary direct()
{
    return proxy("kCFProxyTypeNone");
}

// Points at a proxy that really listens on loopback, so a test can ask it afterwards which tunnels
// it opened.
ProxyDictionary through(const ConnectProxy& connect_proxy)
{
    return proxy("kCFProxyTypeHTTPS", "127.0.0.1", connect_proxy.port());
}

// Carries the file's address alone. Its script comes later, through the AutoConfigurationFetch
// handed to the router.
ProxyDictionary auto_configuration_at(std::string url)
{
    return { { "kCFProxyTypeKey", std::string("kCFProxyTypeAutoConfigurationURL") },
        { "kCFProxyAutoConfigurationURLKey", std::move(url) } };
}

// A PAC script that gives every URL the same answer.
std::string pac_script(const std::string& answer)
{
    return "function FindProxyForURL(url, host) { return \"" + answer + "\"; }";
}

// Plays CFNetwork. Its settings and its answer for every URL are the test's; a script it runs
// must be one that pac_script wrote, whose entries ("PROXY host:port", "SOCKS host:port",
// "DIRECT") it answers as proxy dictionaries in their order. Any other script fails, as a script
// that does not run fails with a CFError.
class StandInCfNetwork {
public:
    struct State {
        std::mutex mutex;
        // Without a value the system gives no reading at all, which differs from an empty
        // dictionary, where settings exist but say nothing.
        std::optional<ProxyDictionary> settings;
        std::vector<ProxyDictionary> answers;
        // Holds the URLs in the order asked with repeats kept, so tests can check how often the
        // system was consulted as well as for what.
        std::vector<std::string> urls_read;
        std::vector<std::pair<std::string, std::string>> scripts_run;
    };

    explicit StandInCfNetwork(std::optional<ProxyDictionary> settings, std::vector<ProxyDictionary> answers = {})
    {
        m_state->settings = std::move(settings);
        m_state->answers = std::move(answers);
    }

    SystemProxies system() const
    {
        auto state = m_state;
        return {
            [state](const std::string& url) -> std::optional<SystemProxyReading> {
                std::lock_guard lock(state->mutex);
                // Recorded before the settings are looked at, so a system without settings still
                // shows that it was asked.
                state->urls_read.push_back(url);
                if (!state->settings)
                    return std::nullopt;
                return SystemProxyReading { *state->settings, state->answers };
            },
            [state](const std::string& script, const std::string& url) -> Result<std::vector<ProxyDictionary>> {
                std::lock_guard lock(state->mutex);
                // Recorded before the script is judged, so a script that fails counts as run too.
                state->scripts_run.emplace_back(script, url);
                return answers_of_script(script);
            },
        };
    }

    // Returns a copy made under the lock, so the caller's list stays as it is when further
    // requests are recorded.
    std::vector<std::string> urls_read() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->urls_read;
    }
    std::vector<std::pair<std::string, std::string>> scripts_run() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->scripts_run;
    }

private:
    // Undoes pac_script by text matching, without running any JavaScript. "PROXY
    // b.corp.example:8080; DIRECT" gives two answers: an HTTP proxy at b.corp.example with port
    // 8080, then a direct one.
    static Result<std::vector<ProxyDictionary>> answers_of_script(const std::string& script)
    {
        // Both texts have to match pac_script character for character; a change there without one
        // here makes every script fail. The broken script of the router test fails on the quote,
        // since its return is followed by undefinedThing.
        std::string const opening = "function FindProxyForURL(url, host) { return \"";
        std::string const closing = "\"; }";
        if (!script.starts_with(opening) || !script.ends_with(closing))
            return make_error("The operation couldn’t be completed. (kCFErrorDomainCFNetwork error 2.)");
        std::string entries = script.substr(opening.size(), script.size() - opening.size() - closing.size());
        std::vector<ProxyDictionary> answers;
        size_t start = 0;
        // Start may equal the size after a closing ";" or for an empty answer. That last round
        // sees an empty entry, adds nothing and moves start past the size, which ends the loop.
        while (start <= entries.size()) {
            // Without a further ";" find gives npos, which min cuts down to the end of the text.
            auto end = std::min(entries.find(';', start), entries.size());
            std::string entry = entries.substr(start, end - start);
            // Drops the blank after a ";", without which " DIRECT" would split into an empty kind.
            // For an entry of blanks alone the search gives npos and the whole entry is erased.
            entry.erase(0, entry.find_first_not_of(' '));
            // For an entry without a space, such as DIRECT, this is npos: kind becomes the whole
            // entry and address stays empty.
            auto const space = entry.find(' ');
            auto const kind = entry.substr(0, space);
            auto const address = space == std::string::npos ? "" : entry.substr(space + 1);
            // Splits at the last colon, so that an IPv6 host keeps its own: "[fd00::1]:8080" gives
            // "[fd00::1]" and 8080.
            auto const colon = address.rfind(':');
            // An entry of another kind, or a proxy without a port, is passed over and the rest
            // still answered.
            if (kind == "DIRECT")
                answers.push_back(direct());
            else if ((kind == "PROXY" || kind == "SOCKS") && colon != std::string::npos)
                answers.push_back(proxy(kind == "PROXY" ? "kCFProxyTypeHTTP" : "kCFProxyTypeSOCKS", address.substr(0, colon),
                    std::stoll(address.substr(colon + 1))));
            // Steps over the ";" itself, or past the end after the last entry.
            start = end + 1;
        }
        return answers;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Fetches PAC files from a table, counting each fetch; a file not in it cannot be had.
class AutoConfigurationFiles {
public:
    explicit AutoConfigurationFiles(std::map<std::string, std::string> files)
        : m_files(std::move(files))
    {
    }
    // The callback points at this object, unlike those of StandInCfNetwork, so the files must
    // outlive whatever holds it. The tests declare them before the router, which is therefore
    // destroyed first.
    AutoConfigurationFetch fetch()
    {
        return [this](const std::string& url) -> Result<std::string> {
            // Counted before the lookup, so a failed fetch is counted as well; the test of one
            // fetch per file relies on that.
            ++m_fetches;
            auto found = m_files.find(url);
            if (found == m_files.end())
                return make_error("Could not resolve host: wpad (" + url + ")");
            return found->second;
        };
    }
    int fetches() const { return m_fetches; }

private:
    std::map<std::string, std::string> m_files;
    // Has no lock, so fetching and reading the count must not happen at the same time.
    int m_fetches { 0 };
};

// Writes a direct route as "DIRECT", so that a row's expected list shows where in the order it
// comes.
std::vector<std::string> proxies_of(const std::vector<ProxyRoute>& routes)
{
    std::vector<std::string> proxies;
    for (auto const& route : routes)
        proxies.push_back(route.direct() ? "DIRECT" : route.proxy);
    return proxies;
}

}

// Each row gives the system's settings and answers and the routes expected for one URL. A PAC
// file's routes take the place of the answer naming it, an answer that yields nothing is skipped,
// a repeated route is kept once, and when nothing is left the request goes direct.
TEST(SystemProxyRouter, FollowsTheSystemsAnswersInTheirOrder)
{
    std::string const pac_url = "http://wpad.corp.example/wpad.dat";
    std::string const broken_pac_url = "http://wpad.corp.example/broken.dat";
    std::string const missing_pac_url = "http://wpad.corp.example/missing.dat";
    ProxyDictionary const plain_settings = { { "kCFNetworkProxiesHTTPSEnable", 1LL } };
    // The pattern covers the feed.quillfrost.pro host that every row asks for, so the proxy and
    // the PAC file in that row's answers must both be ignored.
    ProxyDictionary exempting = plain_settings;
    exempting["kCFNetworkProxiesExceptionsList"] = std::vector<std::string> { "*.quillfrost.pro" };
    // Names the PAC file in the settings. With answers that lack it, its routes come first:
    // b.corp.example, DIRECT, then d.corp.example from the answers. With answers that name it, it
    // must not be followed a second time.
    ProxyDictionary const configured_pac
        = { { "kCFNetworkProxiesProxyAutoConfigEnable", 1LL }, { "kCFNetworkProxiesProxyAutoConfigURLString", pac_url } };
    ProxyDictionary const script_answer = { { "kCFProxyTypeKey", std::string("kCFProxyTypeAutoConfigurationJavaScript") },
        { "kCFProxyAutoConfigurationJavaScriptKey", pac_script("SOCKS socks.corp.example:1080") } };
    struct Case {
        const char* name;
        std::optional<ProxyDictionary> settings;
        std::vector<ProxyDictionary> answers;
        std::vector<std::string> expected;
    } const cases[] = {
        { "no settings at all", std::nullopt, {}, { "DIRECT" } },
        { "a proxy, then none", plain_settings, { proxy("kCFProxyTypeHTTPS", "a.corp.example", 3128), direct() },
            { "http://a.corp.example:3128", "DIRECT" } },
        { "an exempt host goes direct whatever the answers say", exempting,
            { proxy("kCFProxyTypeHTTPS", "a.corp.example", 3128), auto_configuration_at(pac_url) }, { "DIRECT" } },
        { "a PAC file's answer in the place of the answer that named it", plain_settings,
            { proxy("kCFProxyTypeHTTP", "first.corp.example", 80), auto_configuration_at(pac_url), direct() },
            { "http://first.corp.example:80", "http://b.corp.example:8080", "DIRECT" } },
        { "a PAC file that cannot be fetched gives no route", plain_settings,
            { auto_configuration_at(missing_pac_url), proxy("kCFProxyTypeHTTP", "c.corp.example", 8080) },
            { "http://c.corp.example:8080" } },
        { "a PAC file that does not run gives no route", plain_settings,
            { auto_configuration_at(broken_pac_url), proxy("kCFProxyTypeHTTP", "c.corp.example", 8080) },
            { "http://c.corp.example:8080" } },
        { "a script given whole", plain_settings, { script_answer }, { "socks5h://socks.corp.example:1080" } },
        { "the settings' own PAC file first where the answers leave it out", configured_pac,
            { proxy("kCFProxyTypeHTTP", "d.corp.example", 3128) },
            { "http://b.corp.example:8080", "DIRECT", "http://d.corp.example:3128" } },
        { "the settings' PAC file once where the answers name it", configured_pac, { auto_configuration_at(pac_url) },
            { "http://b.corp.example:8080", "DIRECT" } },
        { "every answer unusable: direct", plain_settings, { proxy("kCFProxyTypeFTP", "ftp.corp.example", 21) }, { "DIRECT" } },
        { "one way named twice is tried once", plain_settings, { direct(), direct() }, { "DIRECT" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCfNetwork cfnetwork(c.settings, c.answers);
        // missing_pac_url is left out of the table on purpose, which makes its fetch fail;
        // broken_pac_url can be fetched but its script fails when run.
        AutoConfigurationFiles files({ { pac_url, pac_script("PROXY b.corp.example:8080; DIRECT") },
            { broken_pac_url, "function FindProxyForURL(url, host) { return undefinedThing(); }" } });
        SystemProxyRouter router(cfnetwork.system(), files.fetch());
        EXPECT_EQ(proxies_of(router.routes_for("https://feed.quillfrost.pro/api/hub/update")), c.expected);
        // One question per request, even where there are no settings or the PAC file fails.
        EXPECT_EQ(cfnetwork.urls_read(), std::vector<std::string> { "https://feed.quillfrost.pro/api/hub/update" });
        // Checks which URL a script was given, the request's and not the PAC file's. Rows that run
        // no script pass through here without a check.
        for (auto const& [script, url] : cfnetwork.scripts_run())
            EXPECT_EQ(url, "https://feed.quillfrost.pro/api/hub/update");
    }
}

// Three requests ask the system three times and run the script three times, but fetch each PAC
// file once. The answers may differ from URL to URL, while the file's text can be kept.
TEST(SystemProxyRouter, AsksForEveryUrlAndFetchesEachPacFileOnce)
{
    std::string const pac_url = "http://wpad.corp.example/wpad.dat";
    std::string const missing_pac_url = "http://wpad.corp.example/missing.dat";
    StandInCfNetwork cfnetwork(ProxyDictionary {}, { auto_configuration_at(pac_url), auto_configuration_at(missing_pac_url) });
    AutoConfigurationFiles files(std::map<std::string, std::string> { { pac_url, pac_script("PROXY b.corp.example:8080") } });
    SystemProxyRouter router(cfnetwork.system(), files.fetch());
    // The first URL comes back at the end, to show that the system is asked again even for a URL
    // already routed.
    std::vector<std::string> const urls
        = { "https://feed.quillfrost.pro/a", "https://downloads.quillfrost.pro/b", "https://feed.quillfrost.pro/a" };
    for (auto const& url : urls)
        EXPECT_EQ(proxies_of(router.routes_for(url)), std::vector<std::string> { "http://b.corp.example:8080" });
    EXPECT_EQ(cfnetwork.urls_read(), urls);
    // The file that could be had and the one that could not: each asked for once.
    EXPECT_EQ(files.fetches(), 2);
    auto const runs = cfnetwork.scripts_run();
    // Three runs, not six: the file that could not be fetched has no script to run. The assertion
    // also keeps the loop below within urls.
    ASSERT_EQ(runs.size(), 3u);
    for (size_t index = 0; index < runs.size(); ++index)
        EXPECT_EQ(runs[index].second, urls[index]);
}

namespace {

class HttpClientProxies : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs on a thread of the server, hence the lock. It records before the response goes out,
        // so the entry is there once the client holds its answer.
        server.routes().Get("/hello", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // A request without the header adds an empty string, so the number of entries is also
            // the number of requests.
            authorizations.push_back(request.get_header_value("Authorization"));
            response.set_content("hello", "text/plain");
        });
        // Leads to the same server under its other name, which makes the second address a
        // different host for the proxy rules.
        server.routes().Get("/to-localhost", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server.localhost_url("/hello"));
        });
        // Comes after the routes, so that no request can meet a server without them.
        server.start();
    }

    // Without given_proxy the system decides; an empty string means no proxy, so the two must be
    // passed on as different values.
    HttpClient client(SystemProxies system, std::optional<std::string> given_proxy = std::nullopt)
    {
        // Lets the client accept the certificate of the test server, which no public authority has
        // signed.
        auto built = HttpClient::build({ .extra_ca_file = test_certificates().ca_file,
            .proxy = std::move(given_proxy),
            .system_proxies = std::move(system) });
        EXPECT_TRUE(built) << built.message();
        return std::move(built).value();
    }

    // Host and port in the form a CONNECT request names its target, ready to compare with the
    // tunnels a proxy reports.
    std::string server_address() const { return "127.0.0.1:" + std::to_string(server.port()); }

    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> authorizations;
};

// One value for each header that is_credential_header knows, all different, so that each can be
// searched for in what the proxy received.
std::vector<HttpHeader> const page_credentials = { { "Authorization", "Bearer page-token" },
    { "Cookie", "CF_Authorization=page-cookie" }, { "Proxy-Authorization", "Basic cGHkIRsnoz34cB==" } };

}

// Three ways are offered: a port where nothing listens, a working proxy, then direct. The request
// must pass over the first and stop at the second.
TEST_F(HttpClientProxies, TheSystemsProxyCarriesTheRequestAndTheNextIsTriedWhenOneIsAway)
{
    ConnectProxy connect_proxy;
    StandInCfNetwork cfnetwork(
        ProxyDictionary {}, { proxy("kCFProxyTypeHTTP", "127.0.0.1", unused_port()), through(connect_proxy), direct() });
    auto http = client(cfnetwork.system());

    auto answered = http.get_buffered(server.url("/hello"), page_credentials);
    ASSERT_TRUE(answered.exchange.succeeded()) << answered.exchange.failure.value_or("");
    EXPECT_EQ(answered.body, "hello");
    // The body alone would not prove the proxy was used, since the direct way gives the same one;
    // the recorded tunnel does.
    EXPECT_EQ(connect_proxy.tunnels(), std::vector<std::string> { server_address() });
    // The page's credentials went to the server inside the tunnel, none of them to the proxy.
    EXPECT_EQ(authorizations, std::vector<std::string> { "Bearer page-token" });
    // These are the requests the proxy itself could read. Each opens a tunnel to the server, and
    // none may hold a page credential, not even the page's Proxy-Authorization.
    for (auto const& head : connect_proxy.heads()) {
        EXPECT_TRUE(head.starts_with("CONNECT " + server_address() + " HTTP/1.1\r\n")) << head;
        for (auto const* secret : { "page-token", "page-cookie", "cGHkIRsnoz34cB==" })
            EXPECT_EQ(head.find(secret), std::string::npos) << head;
    }
}

TEST_F(HttpClientProxies, AGivenProxyWinsOverTheSystems)
{
    ConnectProxy connect_proxy;
    // The system's only proxy is away with no direct way after it, so a client that followed the
    // system would fail here.
    StandInCfNetwork away(ProxyDictionary {}, { proxy("kCFProxyTypeHTTPS", "127.0.0.1", unused_port()) });
    auto given = client(away.system(), connect_proxy.url());
    auto answered = given.get_buffered(server.url("/hello"), {});
    ASSERT_TRUE(answered.exchange.succeeded()) << answered.exchange.failure.value_or("");
    EXPECT_EQ(connect_proxy.tunnels(), std::vector<std::string> { server_address() });
    // The system is not even asked when a proxy is given.
    EXPECT_TRUE(away.urls_read().empty());

    // An empty one is no proxy at all, whatever the system says.
    StandInCfNetwork proxied(ProxyDictionary {}, { through(connect_proxy) });
    auto straight = client(proxied.system(), "");
    EXPECT_TRUE(straight.get_buffered(server.url("/hello"), {}).exchange.succeeded());
    // Still the one tunnel of the first client; a second would mean the empty proxy was taken for
    // no choice at all and the system's used.
    EXPECT_EQ(connect_proxy.tunnels().size(), 1u);
    EXPECT_TRUE(proxied.urls_read().empty());
}

TEST_F(HttpClientProxies, APacFileIsFetchedStraightFromItsServerOnceAndItsProxyCarriesTheRequests)
{
    ConnectProxy connect_proxy;
    // A separate server over plain HTTP, so that its requests can be counted apart from those to
    // the fixture's server.
    LoopbackServer pac_server(LoopbackServer::Transport::Http);
    // Atomic because the handler raises it on a server thread while the test reads it on its own.
    std::atomic<int> pac_requests { 0 };
    pac_server.routes().Get("/proxy.pac", [&](const httplib::Request&, httplib::Response& response) {
        ++pac_requests;
        // DIRECT follows the proxy, so a request that missed the proxy would still succeed. The
        // check of the proxy's heads below is what rules that out.
        response.set_content(pac_script("PROXY 127.0.0.1:" + std::to_string(connect_proxy.port()) + "; DIRECT"),
            "application/x-ns-proxy-autoconfig");
    });
    pac_server.start();
    // The settings name the file but the system gives no answers, so the router has to add the PAC
    // file itself.
    StandInCfNetwork cfnetwork(ProxyDictionary { { "kCFNetworkProxiesProxyAutoConfigEnable", 1LL },
        { "kCFNetworkProxiesProxyAutoConfigURLString", pac_server.url("/proxy.pac") } });
    auto http = client(cfnetwork.system());

    for (int request = 0; request < 2; ++request) {
        auto answered = http.get_buffered(server.url("/hello"), {});
        ASSERT_TRUE(answered.exchange.succeeded()) << answered.exchange.failure.value_or("");
    }
    EXPECT_EQ(pac_requests, 1);
    // Both requests through the PAC file's proxy, the second in the tunnel the first opened, and
    // the PAC file itself not through it.
    EXPECT_EQ(authorizations.size(), 2u);
    // A single CONNECT for two requests shows the tunnel was reused; a PAC file fetched through
    // the proxy would have left a second head.
    ASSERT_EQ(connect_proxy.heads().size(), 1u);
    EXPECT_TRUE(connect_proxy.heads()[0].starts_with("CONNECT " + server_address() + " ")) << connect_proxy.heads()[0];
    auto const runs = cfnetwork.scripts_run();
    // The script runs for each request although its file was fetched once.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].second, server.url("/hello"));
}

TEST_F(HttpClientProxies, EachRedirectAsksTheSystemAgain)
{
    ConnectProxy connect_proxy;
    StandInCfNetwork cfnetwork(
        ProxyDictionary { { "kCFNetworkProxiesExceptionsList", std::vector<std::string> { "localhost" } } },
        { through(connect_proxy) });
    auto http = client(cfnetwork.system());
    auto answered = http.get_buffered(server.url("/to-localhost"), {});
    ASSERT_TRUE(answered.exchange.succeeded()) << answered.exchange.failure.value_or("");
    EXPECT_EQ(answered.exchange.head->effective_url, server.localhost_url("/hello"));
    // One question per hop, in the order followed.
    EXPECT_EQ(cfnetwork.urls_read(), (std::vector<std::string> { server.url("/to-localhost"), server.localhost_url("/hello") }));
    // The first address through the proxy; the exempt one straight.
    EXPECT_EQ(connect_proxy.tunnels(), std::vector<std::string> { server_address() });
}

TEST_F(HttpClientProxies, AProxyThatWantsCredentialsTheHubLacksFailsWithTheClientsText)
{
    // "ada:s3cret", as Basic authentication sends it.
    ConnectProxy guarded({ .required_authorization = "Basic YWRhOnMzY3JldA==" });
    // The proxy is the only way offered, so its refusal decides the outcome instead of sending the
    // request on directly.
    StandInCfNetwork without(ProxyDictionary {}, { through(guarded) });
    // The page's own Proxy-Authorization goes along here, and the 407 must still come back.
    auto refused = client(without.system()).get_buffered(server.url("/hello"), page_credentials);
    EXPECT_TRUE(refused.exchange.failed_before_response());
    // The text is libcurl's own message with the requested URL added in brackets.
    EXPECT_EQ(refused.exchange.failure, "CONNECT tunnel failed, response 407 (" + server.url("/hello") + ")");
    EXPECT_TRUE(guarded.tunnels().empty());
    // Nothing reached the server either, so the refusal did not turn into a request outside the
    // proxy.
    EXPECT_TRUE(authorizations.empty());

    // The system's own credentials for it, where it holds them, are handed to the proxy alone.
    auto with_credentials = through(guarded);
    with_credentials["kCFProxyUsernameKey"] = std::string("ada");
    with_credentials["kCFProxyPasswordKey"] = std::string("s3cret");
    StandInCfNetwork with(ProxyDictionary {}, { with_credentials });
    auto answered = client(with.system()).get_buffered(server.url("/hello"), {});
    ASSERT_TRUE(answered.exchange.succeeded()) << answered.exchange.failure.value_or("");
    // The one tunnel is this request's, as the refused one opened none.
    EXPECT_EQ(guarded.tunnels(), std::vector<std::string> { server_address() });
}
