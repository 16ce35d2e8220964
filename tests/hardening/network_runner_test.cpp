// The hub's requests as the page and the network meet them, through quillfrost-hub-invoke: a
// real CONNECT proxy on loopback named by the environment (libcurl's own rules on Linux, where
// the system keeps its proxies there), the page's own proxy over it, a proxy that is not there,
// and the page's credentials on a redirect to another port.

#include "support/connect_proxy.hpp"
#include "support/files.hpp"
#include "support/hub_runner.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_key.hpp"
#include "support/stand_in_tools.hpp"
#include "support/temporary_folder.hpp"
#include "support/update_package.hpp"
#include "sys/json/json.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// Each test starts the runner as a process of its own with one command, a JSON config and chosen
// proxy variables, then compares its exit code and result with what the servers saw. MakersServer
// plays the download, feed and package routes and notes every request; ConnectProxy keeps the
// request heads it received and the tunnels it opened. Read together, the two records show whether
// a request went through the proxy, went round it or was never sent. The fixture builds the config
// from its own folder, key, tools and server, so a test changes only the proxy or the feed
// address.
constexpr const char* feed_path = "/api/hub/update/{{target}}-{{arch}}/{{current_version}}";

// The maker's servers on one loopback port: the app's download and signature, the hub's feed
// offering 0.2.0, and its package. Remembers the headers of every request by its path.
class MakersServer {
public:
    // Fills every payload and signature before the server starts, because the handlers read those
    // members without taking the lock.
    explicit MakersServer(const MinisignKey& key)
    {
        make_stand_in_image({}, m_folder / "image.dmg");
        m_image = read_file(m_folder / "image.dmg");
        m_image_signature = key.sign(m_image);
        m_package = make_hub_package("0.2.0");
        // The feed carries this signature as a JSON string, so it is base64 encoded once more; the
        // image's signature goes out as plain text, just as sign() returned it.
        m_package_signature = encode_base64(key.sign(m_package));
        m_server.routes().Get("/download/corvane/mac", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            // The image and its signature share one path and differ only in the query. The
            // recorded path leaves the query out, so an install that fetches both shows up as two
            // equal entries.
            if (request.get_param_value("format") == "signature")
                response.set_content(m_image_signature, "text/plain");
            else
                response.set_content(m_image, "application/octet-stream");
        });
        m_server.routes().Get(R"(/api/hub/update/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            // The answer is the same whatever target or version the path names: 0.2.0, for
            // darwin-x86_64 alone.
            Json document = { { "version", "0.2.0" }, { "pub_date", "2026-06-17T21:00:00Z" },
                { "platforms",
                    { { "darwin-x86_64",
                        { { "url", m_server.url("/package/hub.tar.gz") }, { "signature", m_package_signature } } } } } };
            response.set_content(document.dump(), "application/json");
        });
        m_server.routes().Get("/package/hub.tar.gz", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content(m_package, "application/octet-stream");
        });
        m_server.start();
    }

    std::string url(std::string_view path) const { return m_server.url(path); }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_server.port()); }
    // Hands out a copy made under the lock, so a test can walk it while server threads may still
    // be adding entries.
    std::vector<std::pair<std::string, httplib::Headers>> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Handlers call this before they fill in the response, so a request is already listed by the
    // time the client has its answer. Entries keep the order of arrival.
    void record(const httplib::Request& request)
    {
        std::lock_guard lock(m_mutex);
        m_requests.emplace_back(request.path, request.headers);
    }

    TemporaryFolder m_folder;
    std::string m_image, m_image_signature, m_package, m_package_signature;
    LoopbackServer m_server;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, httplib::Headers>> m_requests;
};

std::string header_of(const httplib::Headers& headers, const char* name)
{
    // The lookup ignores case, as httplib's header map does. A missing header becomes "(none)",
    // which gives a failed comparison something readable to print.
    auto found = headers.find(name);
    return found == headers.end() ? "(none)" : found->second;
}

class NetworkThroughRunner : public ::testing::Test {
protected:
    std::filesystem::path bundle() const { return m_root / "Applications" / "Quillfrost.app"; }

    void SetUp() override
    {
        std::filesystem::create_directories(m_root / "Applications");
        std::filesystem::create_directories(m_root / "tmp");
        write_file(bundle() / "Contents" / "MacOS" / "quillfrost-hub", "former binary");
    }

    // Builds a new object on each call, so a test may change its copy. The installer key goes in
    // as it is, while the updater key is the base64 of the whole key file.
    Json config() const
    {
        return { { "downloadsOrigin", m_server.url("") }, { "installerPublicKey", m_key.public_key() },
            { "teamId", "Q7F3H2K9LM" }, { "caFile", test_certificates().ca_file.string() },
            { "applicationsDir", (m_root / "Applications").string() }, { "toolsPath", m_tools.path().string() },
            { "updaterEndpoints", { m_server.url(feed_path) } }, { "updaterPublicKey", encode_base64(m_key.public_key_file()) },
            { "executablePath", (bundle() / "Contents" / "MacOS" / "quillfrost-hub").string() } };
    }

    // The runner with the environment's proxy, as a shell or a launch agent that sets it gives it:
    // only this one, whatever the machine running the tests has set.
    RunnerRun run(const Json& settings, const std::string& command, const Json& arguments, const std::string& proxy) const
    {
        return run_runner(settings, m_root / "config.json", command, arguments.dump(),
            { .environment = { "TMPDIR=" + (m_root / "tmp").string(), "https_proxy=" + proxy, "HTTPS_PROXY=" + proxy,
                  "http_proxy=", "HTTP_PROXY=", "all_proxy=", "ALL_PROXY=", "no_proxy=", "NO_PROXY=" } });
    }

    TemporaryFolder m_root;
    StandInTools m_tools;
    MinisignKey m_key;
    // Must stay below m_key, since members are built in declaration order and the server signs its
    // payloads with that key while it is being constructed.
    MakersServer m_server { m_key };
};

// Waits out the hub's stall limit of 30 seconds.
class NetworkThroughRunnerSlow : public NetworkThroughRunner { };

}

// Runs two commands through one proxy, so the tunnel count after the install becomes the mark that
// the update has to pass.
TEST_F(NetworkThroughRunner, TheEnvironmentsProxyCarriesAnInstallAndAHubUpdate)
{
    ConnectProxy proxy;
    auto installed = run(config(), "install_app", { { "appId", "corvane" }, { "token", "page-token" } }, proxy.url());
    ASSERT_EQ(installed.exit_code, 0) << installed.standard_output << installed.standard_error;
    EXPECT_EQ(stand_in_version(m_root / "Applications" / "Corvane.app"), "1.0.0");
    auto const tunnels_for_install = proxy.tunnels().size();
    // At least one, not an exact number: the image and signature requests may share a tunnel if
    // the client keeps its connection open.
    EXPECT_GE(tunnels_for_install, 1u);

    auto updated = run(config(), "install_hub_update", { { "token", "page-token" } }, proxy.url());
    ASSERT_EQ(updated.exit_code, 0) << updated.standard_output << updated.standard_error;
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    // The update runs in a new process, which cannot reuse the install's connections. An unchanged
    // count would mean that it went round the proxy.
    EXPECT_GT(proxy.tunnels().size(), tunnels_for_install);

    // Every request reached the server through a tunnel of the proxy, and the page's token went
    // inside the tunnel only: the proxy was told the server's address and nothing else.
    for (auto const& tunnel : proxy.tunnels())
        EXPECT_EQ(tunnel, m_server.address());
    for (auto const& head : proxy.heads()) {
        EXPECT_TRUE(head.starts_with("CONNECT " + m_server.address() + " HTTP/1.1\r\n")) << head;
        EXPECT_EQ(head.find("page-token"), std::string::npos) << head;
        // This also rules out Proxy-Authorization, which contains the same word.
        EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
    }
    std::vector<std::string> paths;
    for (auto const& [path, headers] : m_server.requests()) {
        paths.push_back(path);
        EXPECT_EQ(header_of(headers, "Authorization"), "Bearer page-token") << path;
    }
    // The first two entries are the image and its signature. The third is feed_path filled in:
    // target darwin, arch x86_64 and current version 0.1.4 give darwin-x86_64/0.1.4. The package
    // comes last, because its address is known only from the feed's answer.
    EXPECT_EQ(paths,
        (std::vector<std::string> {
            "/download/corvane/mac", "/download/corvane/mac", "/api/hub/update/darwin-x86_64/0.1.4", "/package/hub.tar.gz" }));
}

TEST_F(NetworkThroughRunner, AProxyThatIsNotThereFailsEveryRequestWithTheClientsTextAtOnce)
{
    int const nowhere = unused_port();
    std::string const proxy = "http://127.0.0.1:" + std::to_string(nowhere);
    // A pattern rather than fixed text, because the elapsed milliseconds differ from run to run.
    std::regex const refused(
        "Failed to connect to 127\\.0\\.0\\.1 port " + std::to_string(nowhere) + " after [0-9]+ ms: Couldn't connect to server");
    auto const started = std::chrono::steady_clock::now();

    auto install = run(config(), "install_app", { { "appId", "corvane" } }, proxy);
    EXPECT_EQ(install.exit_code, 1);
    // The result is a JSON string, so it is parsed first to match against the bare text.
    auto const install_text = Json::parse(install.result()).get<std::string>();
    EXPECT_TRUE(std::regex_search(install_text, refused)) << install_text;

    auto check = run(config(), "plugin:updater|check", Json::object(), proxy);
    EXPECT_EQ(check.exit_code, 1);
    // The updater's message names the feed's filled-in address and not the connection error, so it
    // can be compared exactly.
    EXPECT_EQ(check.result(),
        to_compact_json(Json("error sending request for url (" + m_server.url("/api/hub/update/darwin-x86_64/0.1.4") + ")")));

    // The limit covers both commands. If each waited out the 30 second stall limit, they would
    // take 2 x 30 = 60 seconds and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // Shows that neither command fell back to a direct connection when the proxy refused it.
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(m_root / "Applications" / "Corvane.app"));
}

// The proxy answers 407 before any tunnel exists, so the failure has to come from the CONNECT
// itself and the maker's server must see nothing.
TEST_F(NetworkThroughRunner, AProxyThatAsksForCredentialsTheHubLacksFailsTheRequestAtOnce)
{
    ConnectProxy guarded({ .required_authorization = "Basic YWRhOnMzY3JldA==" });
    auto install = run(config(), "install_app", { { "appId", "corvane" }, { "token", "page-token" } }, guarded.url());
    EXPECT_EQ(install.exit_code, 1);
    EXPECT_EQ(install.result(),
        to_compact_json(
            Json("Download failed: CONNECT tunnel failed, response 407 (" + m_server.url("/download/corvane/mac") + ")")));
    // Exactly one head means that the refused CONNECT was not tried again and that no signature
    // request followed it. The assertion also guards the index on the next line.
    ASSERT_EQ(guarded.heads().size(), 1u);
    EXPECT_EQ(guarded.heads()[0].find("page-token"), std::string::npos);
    EXPECT_TRUE(guarded.tunnels().empty());
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(NetworkThroughRunner, ThePagesProxyWinsOverTheEnvironments)
{
    ConnectProxy proxy;
    std::string const nowhere = "http://127.0.0.1:" + std::to_string(unused_port());
    // The environment names a port where nothing listens, so the check can succeed only through
    // the proxy given in the arguments.
    auto check = run(config(), "plugin:updater|check", { { "proxy", proxy.url() } }, nowhere);
    ASSERT_EQ(check.exit_code, 0) << check.standard_output << check.standard_error;
    EXPECT_EQ(Json::parse(check.result())["version"], "0.2.0");
    EXPECT_EQ(proxy.tunnels(), std::vector<std::string> { m_server.address() });
}

// The page's credentials for the feed stay with the feed's scheme, host and port: a redirect to
// another port of the same host gets none of them, and the page's other headers still.
TEST_F(NetworkThroughRunner, ThePagesCredentialsNeverFollowARedirectToAnotherPort)
{
    LoopbackServer moved;
    std::mutex mutex;
    httplib::Headers first_headers;
    moved.routes().Get(R"(/api/hub/update/.*)", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            first_headers = request.headers;
        }
        // Keeps the path, already filled in by the client, so the second server answers it as its
        // own feed and only the port differs.
        response.set_redirect(m_server.url(request.path));
    });
    moved.start();
    auto settings = config();
    settings["updaterEndpoints"] = { moved.url(feed_path) };
    // Three credentials and one ordinary header. Without X-Page, a client that dropped every
    // header on a redirect would pass as well.
    Json const page_headers = { { "Authorization", "Bearer page-token" }, { "Cookie", "CF_Authorization=page-cookie" },
        { "Proxy-Authorization", "Basic cGFnZTpwcm94eQ==" }, { "X-Page", "kept" } };

    auto check = run(settings, "plugin:updater|check", { { "headers", page_headers } }, "");
    ASSERT_EQ(check.exit_code, 0) << check.standard_output << check.standard_error;
    EXPECT_EQ(Json::parse(check.result())["version"], "0.2.0");
    EXPECT_EQ(header_of(first_headers, "Authorization"), "Bearer page-token");
    EXPECT_EQ(header_of(first_headers, "Cookie"), "CF_Authorization=page-cookie");
    EXPECT_EQ(header_of(first_headers, "Proxy-Authorization"), "Basic cGFnZTpwcm94eQ==");
    // The copy has to outlive the names bound below, which refer to its first element.
    auto const requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto const& [path, redirected] = requests[0];
    EXPECT_EQ(path, "/api/hub/update/darwin-x86_64/0.1.4");
    // Counts entries instead of comparing values, so a header sent with an empty value would be
    // caught too.
    for (auto const* credential : { "Authorization", "Cookie", "Proxy-Authorization" })
        EXPECT_EQ(redirected.count(credential), 0u) << credential;
    EXPECT_EQ(header_of(redirected, "X-Page"), "kept");
}

TEST_F(NetworkThroughRunnerSlow, AProxyThatHasHungEndsTheRequestAtTheStallLimit)
{
    // This proxy takes the request and stays silent, unlike a closed port, which refuses at once.
    // Only the stall limit can end the wait.
    ConnectProxy hung({ .answers = false });
    auto check = run(config(), "plugin:updater|check", Json::object(), hung.url());
    EXPECT_EQ(check.exit_code, 1);
    // Here the reason follows the address, whereas a refused connection gives the address alone.
    EXPECT_EQ(check.result(),
        to_compact_json(Json("error sending request for url (" + m_server.url("/api/hub/update/darwin-x86_64/0.1.4")
            + "): no data arrived for 30 seconds")));
    // One head shows that the CONNECT reached the proxy and was not repeated after the limit ran
    // out.
    EXPECT_EQ(hung.heads().size(), 1u);
    EXPECT_TRUE(m_server.requests().empty());
}
