#include "support/loopback_server.hpp"
#include "sys/http/http_client.hpp"
#include "sys/http/tls_chain.hpp"
#include "sys/process/process.hpp"

#include <gtest/gtest.h>
#include <mutex>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// The DER of a PEM certificate file, as the openssl tool converts it.
std::string der_of(const std::filesystem::path& pem)
{
    // DER is the binary form in which the recorded chains are compared below, so the PEM files
    // have to be converted first.
    auto converted = run_process({ .program = "openssl", .arguments = { "x509", "-in", pem.string(), "-outform", "DER" } });
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and the callers stop on an empty text.
    EXPECT_TRUE(converted && converted->succeeded());
    return converted ? converted->standard_output : "";
}

// Plays the system's verifier: records every question and answers with the verdict it is given.
class StandInVerifier {
public:
    // A refusal is the text of the error to give; nullopt accepts any chain.
    explicit StandInVerifier(std::optional<std::string> refusal)
        : m_refusal(std::move(refusal))
    {
    }

    // The returned function keeps a pointer to this object, so the object has to outlive the
    // client that calls it. The tests declare it before the client for that reason.
    ChainVerifier verifier()
    {
        return [this](const PresentedChain& chain) -> Result<void> {
            // The client may call from a thread other than the test's, so the record is guarded
            // here and in asked().
            std::lock_guard lock(m_mutex);
            // The question is recorded before the verdict, so a refused chain can be examined as
            // well.
            m_asked.push_back(chain);
            if (m_refusal)
                return make_error(*m_refusal);
            return {};
        };
    }

    std::vector<PresentedChain> asked()
    {
        // The copy is made under the lock, so the test can read it while the verifier is still in
        // use.
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    std::optional<std::string> m_refusal;
    std::mutex m_mutex;
    std::vector<PresentedChain> m_asked;
};

}

TEST(ChainVerifier, DecidesOnEveryServerInPlaceOfOpenSsl)
{
    auto const& certificates = test_certificates();
    std::string const leaf = der_of(certificates.certificate);
    std::string const authority = der_of(certificates.ca_file);
    // An empty certificate would make the chain comparisons below meaningless, so the test stops
    // here.
    ASSERT_FALSE(leaf.empty());
    ASSERT_FALSE(authority.empty());
    std::string const distrust = "“127.0.0.1” certificate is not trusted";

    enum class Host { Address, Name };
    // The first two rows set the verdict against what OpenSSL would say, one in each direction, so
    // they fail if OpenSSL still has a part in the decision. An expected host of nullopt means
    // that the verifier is told not to check the name.
    struct Case {
        const char* name;
        LoopbackServer::Transport transport;
        Host host;
        bool with_ca_file;
        bool accept_invalid_hostnames;
        std::optional<std::string> refusal;
        std::vector<std::string> expected_chain;
        std::optional<std::string> expected_host;
    } const cases[] = {
        { "accepted without a CA file, which OpenSSL alone refuses", LoopbackServer::Transport::HttpsWholeChain, Host::Address,
            false, false, std::nullopt, { leaf, authority }, "127.0.0.1" },
        { "refused though OpenSSL would trust the CA file", LoopbackServer::Transport::HttpsWholeChain, Host::Address, true,
            false, distrust, { leaf, authority }, "127.0.0.1" },
        { "a server that sends its own certificate alone", LoopbackServer::Transport::Https, Host::Address, false, false,
            std::nullopt, { leaf }, "127.0.0.1" },
        { "a server reached by name", LoopbackServer::Transport::HttpsWholeChain, Host::Name, false, false, std::nullopt,
            { leaf, authority }, "localhost" },
        { "host names not checked", LoopbackServer::Transport::HttpsWholeChain, Host::Name, false, true, std::nullopt,
            { leaf, authority }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.transport);
        server.routes().Get(
            "/", [&](const httplib::Request&, httplib::Response& response) { response.set_content("hello", "text/plain"); });
        server.start();
        // A new verifier for each row keeps its record to that row's request.
        StandInVerifier system(c.refusal);
        HttpClientOptions options { .chain_verifier = system.verifier() };
        if (c.with_ca_file)
            options.extra_ca_file = certificates.ca_file;
        options.accept_invalid_hostnames = c.accept_invalid_hostnames;
        auto client = HttpClient::build(options);
        ASSERT_TRUE(client) << client.message();
        auto const url = c.host == Host::Address ? server.url("/") : server.localhost_url("/");

        auto answer = client->get_buffered(url, {});
        // The refusal has to come before a response, with the verifier's own words inside curl's
        // usual wording and the URL at the end.
        if (c.refusal) {
            // Worded as curl words OpenSSL's refusals, which the commands already pass on.
            EXPECT_TRUE(answer.exchange.failed_before_response());
            EXPECT_EQ(answer.exchange.failure, "SSL certificate problem: " + *c.refusal + " (" + url + ")");
        } else {
            EXPECT_TRUE(answer.exchange.succeeded()) << answer.exchange.failure.value_or("");
            EXPECT_EQ(answer.body, "hello");
        }
        auto const asked = system.asked();
        // One request must ask exactly once, and the lines below rely on there being an entry to
        // index.
        ASSERT_EQ(asked.size(), 1u);
        // The order counts: the server's own certificate comes first, then the authority that
        // signed it.
        EXPECT_EQ(asked[0].certificates, c.expected_chain);
        EXPECT_EQ(asked[0].host, c.expected_host);
        // The CA file does not decide by itself; its certificate is handed to the verifier as an
        // extra anchor, in DER form.
        EXPECT_EQ(asked[0].extra_anchors, c.with_ca_file ? std::vector<std::string> { authority } : std::vector<std::string> {});
    }
}

TEST(ChainVerifier, AsksAgainForTheHostEachRedirectLeadsTo)
{
    LoopbackServer server(LoopbackServer::Transport::HttpsWholeChain);
    server.routes().Get(
        "/", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(server.url("/moved")); });
    server.routes().Get(
        "/moved", [&](const httplib::Request&, httplib::Response& response) { response.set_content("moved", "text/plain"); });
    server.start();
    StandInVerifier system(std::nullopt);
    auto client = HttpClient::build({ .chain_verifier = system.verifier() });
    ASSERT_TRUE(client);

    EXPECT_EQ(client->get_buffered(server.localhost_url("/"), {}).body, "moved");
    std::vector<std::optional<std::string>> hosts;
    for (auto const& chain : system.asked())
        hosts.push_back(chain.host);
    // Two entries in this order show that the verifier was asked once for the first address and
    // once more for the redirect's target.
    EXPECT_EQ(hosts, (std::vector<std::optional<std::string>> { "localhost", "127.0.0.1" }));
}

TEST(ChainVerifier, IsNotAskedWhenCertificatesAreNotChecked)
{
    LoopbackServer server;
    server.routes().Get(
        "/", [&](const httplib::Request&, httplib::Response& response) { response.set_content("hello", "text/plain"); });
    server.start();
    // This verifier would refuse if it were asked, so the body arriving and the empty record both
    // show that it was left out.
    StandInVerifier system("never trusted");
    auto client = HttpClient::build({ .chain_verifier = system.verifier(), .accept_invalid_certificates = true });
    ASSERT_TRUE(client);
    EXPECT_EQ(client->get_buffered(server.url("/"), {}).body, "hello");
    EXPECT_TRUE(system.asked().empty());
}

TEST(ChainVerifier, TheHostToVerify)
{
    struct Case {
        const char* name;
        std::optional<std::string_view> server_name;
        std::string url;
        HostCheck check;
        std::optional<std::string> expected;
    } const cases[] = {
        { "the name the connection gave", "downloads.quillfrost.pro", "https://downloads.quillfrost.pro/hub", HostCheck::Checked,
            "downloads.quillfrost.pro" },
        { "a proxy's name over the URL's", "proxy.example", "https://downloads.quillfrost.pro/hub", HostCheck::Checked,
            "proxy.example" },
        { "an address: no name given", std::nullopt, "https://127.0.0.1:5175/api", HostCheck::Checked, "127.0.0.1" },
        { "an IPv6 address, without brackets", std::nullopt, "https://[::1]:5175/api", HostCheck::Checked, "::1" },
        { "an empty name given", "", "https://Feed.Quillfrost.pro/x", HostCheck::Checked, "feed.quillfrost.pro" },
        { "no URL to read", std::nullopt, "", HostCheck::Checked, "" },
        { "not checked", "downloads.quillfrost.pro", "https://downloads.quillfrost.pro/hub", HostCheck::Skipped, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(host_to_verify(c.server_name, c.url, c.check), c.expected) << c.name;
}

// The system's verifier may wait on the network inside the handshake (a missing intermediate
// certificate, a revocation check), where curl's limits cannot end it: the client's own limit does.
TEST(ChainVerifier, OneThatTakesTwoMinutesEndsTheRequestWithinTheStallLimit)
{
    // The server answers at once, so the time spent waiting comes from the verifier alone.
    LoopbackServer server(LoopbackServer::Transport::HttpsWholeChain);
    server.routes().Get(
        "/", [&](const httplib::Request&, httplib::Response& response) { response.set_content("hello", "text/plain"); });
    server.start();
    // Let go when the test ends, so that the verifier's thread ends with it.
    auto held = std::make_shared<ResponseHold>();
    // The lambda holds its own share of the hold, so the hold stays alive even if a verifier is
    // still waiting after the client has given up.
    auto const slow = [held](const PresentedChain&) -> Result<void> {
        held->wait_for(std::chrono::seconds(120));
        return {};
    };
    // The rows set different limits and expect the same kind of failure. The exact wording is
    // compared just for the stall limit, where the time in the message is known beforehand.
    struct Case {
        const char* name;
        HttpClientOptions options;
        // What is left of a request's limit depends on how long the connection took.
        std::optional<std::string> limit;
    } const cases[] = {
        { "the stall limit", { .chain_verifier = slow, .stall_limit = std::chrono::seconds(2) }, "2 seconds" },
        { "the request's limit, when shorter", { .chain_verifier = slow, .timeout = std::chrono::milliseconds(1500) },
            std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = HttpClient::build(c.options);
        ASSERT_TRUE(client);
        // A steady clock is not moved by changes to the system time, so the measured time can be
        // trusted.
        auto const started = std::chrono::steady_clock::now();
        auto answer = client->get_buffered(server.url("/"), {});
        auto const took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(answer.exchange.failed_before_response());
        // The failure is reported as a certificate problem and not as a stalled transfer, even
        // when the stall limit set the time.
        EXPECT_FALSE(answer.exchange.stalled);
        auto const failure = answer.exchange.failure.value_or("");
        // The start and end of the message are checked apart because the time between them may
        // vary.
        EXPECT_TRUE(failure.starts_with("SSL certificate problem: the system's certificate check gave no answer within "))
            << failure;
        EXPECT_TRUE(failure.ends_with(" (" + server.url("/") + ")")) << failure;
        if (c.limit) {
            EXPECT_EQ(failure,
                "SSL certificate problem: the system's certificate check gave no answer within " + *c.limit + " ("
                    + server.url("/") + ")");
        }
        // The verifier would hold for 120 seconds, so ending in under 60 shows that the client did
        // not wait for it. The wide margin over the limits of 2 and 1.5 seconds allows for a busy
        // machine.
        EXPECT_LT(took, std::chrono::seconds(60));
    }
    // The hold is shared by both rows and is let go after both have been measured; an earlier
    // release would let the second verifier answer in time.
    held->release();
}
