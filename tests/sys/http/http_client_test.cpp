/*
 * Runs HttpClient against servers on the loopback interface and checks what a caller sees of each
 * exchange. A test registers its routes, starts the server, builds a client that trusts the test
 * authority where TLS is to succeed, and then calls get with stream handlers or get_buffered for a
 * body in memory. Route handlers run on the server's side while the client call blocks the test,
 * so state that both sides touch is put behind a mutex, an atomic or a hold. The cases cover
 * streaming order, redirects and credentials, certificates, header checks, stalls and ceilings.
 */
#include "support/loopback_server.hpp"
#include "support/temporary_folder.hpp"
#include "sys/http/http_client.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// Remembers the credential headers of every request, by path.
class HeaderLog {
public:
    // A later request to the same path replaces the earlier entry, so a test must look at a path
    // before it sends the next request there.
    void record(const httplib::Request& request)
    {
        std::lock_guard lock(m_mutex);
        m_seen[request.path] = { request.get_header_value("Authorization"), request.get_header_value("Cookie"),
            request.has_header("Authorization"), request.has_header("Cookie") };
    }
    // The flags tell an absent header from an empty one, since get_header_value gives an empty
    // string for both.
    struct Seen {
        std::string authorization, cookie;
        bool has_authorization { false }, has_cookie { false };
    };
    // Returns a copy, so the caller holds nothing that a later record could change. A path that
    // was not requested makes map::at throw, which fails the test.
    Seen at(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        return m_seen.at(path);
    }

private:
    std::mutex m_mutex;
    std::map<std::string, Seen> m_seen;
};

// Trusts the authority in the test CA file, which the loopback server's certificate is checked
// against. The check is an EXPECT because the ASSERT macros return without a value and cannot be
// used in a function that returns one.
HttpClient trusting_client()
{
    auto client = HttpClient::build({ .extra_ca_file = test_certificates().ca_file });
    EXPECT_TRUE(client) << client.message();
    return std::move(client).value();
}

const std::vector<HttpHeader> credentials = { { "Authorization", "Bearer secret-token" }, { "Cookie", "CF_Authorization=gate" } };

}

TEST(HttpClient, StreamsTheBodyAfterTheHead)
{
    LoopbackServer server;
    std::string const payload(300000, 'q');
    server.routes().Get("/sized",
        [&](const httplib::Request&, httplib::Response& response) { response.set_content(payload, "application/octet-stream"); });
    server.routes().Get("/unsized", [&](const httplib::Request&, httplib::Response& response) {
        // The offset is the number of body bytes written so far: writes at 0, 100000 and 200000
        // make up the 300000 bytes, and the call at 300000 ends the body.
        response.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset < payload.size())
                sink.write(payload.data() + offset, 100000);
            else
                sink.done();
            return true;
        });
    });
    server.start();
    auto client = trusting_client();

    // A chunked response carries no Content-Length, so the second case expects an empty optional
    // and not a zero.
    struct Case {
        const char* path;
        std::optional<uint64_t> expected_length;
    } const cases[] = { { "/sized", payload.size() }, { "/unsized", std::nullopt } };
    for (auto const& c : cases) {
        std::vector<std::string> order;
        std::string body;
        HttpStreamHandlers handlers;
        // Runs before the body and may refuse it by returning an error; an empty Result lets the
        // transfer go on.
        handlers.on_head = [&](const HttpResponseHead& head) -> Result<void> {
            order.push_back("head");
            EXPECT_EQ(head.status, 200);
            EXPECT_EQ(head.content_length, c.expected_length) << c.path;
            EXPECT_EQ(head.effective_url, server.url(c.path));
            return {};
        };
        // The view is copied into body at once, so nothing depends on how long the chunk's memory
        // lives.
        handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
            order.push_back("chunk");
            body.append(chunk);
            return {};
        };
        auto exchange = client.get(server.url(c.path), {}, handlers);
        EXPECT_TRUE(exchange.succeeded()) << exchange.failure.value_or("");
        EXPECT_EQ(body, payload) << c.path;
        // Stops the test before front would be called on an empty vector. Two entries are the
        // least a body can give: the head and one chunk.
        ASSERT_GE(order.size(), 2u) << c.path;
        EXPECT_EQ(order.front(), "head");
        EXPECT_EQ(std::count(order.begin(), order.end(), "head"), 1);
    }
}

TEST(HttpClient, SendsCredentialsOnlyToTheFirstHostAndPort)
{
    LoopbackServer other_port;
    HeaderLog log;
    // Both servers record under the same path, /landing, so the log shows whichever of them was
    // asked last.
    other_port.routes().Get("/landing", [&](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.set_content("other port", "text/plain");
    });
    other_port.start();
    LoopbackServer server;
    server.routes().Get("/landing", [&](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.set_content("landed", "text/plain");
    });
    // The redirect has a body of its own; the buffered result must hold the text of /landing
    // alone, without this one in front.
    server.routes().Get("/same-host", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/landing");
        response.set_content("the body of a redirect is not the response's", "text/plain");
    });
    // Leads back to this same server under the name localhost. Hosts are told apart by the name in
    // the URL, so even this counts as another host.
    server.routes().Get("/to-localhost", [&](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.set_redirect(server.localhost_url("/landing"));
    });
    server.routes().Get("/to-other-port",
        [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(other_port.url("/landing")); });
    server.start();
    auto client = trusting_client();

    auto same_host = client.get_buffered(server.url("/same-host"), credentials);
    ASSERT_TRUE(same_host.exchange.succeeded()) << same_host.exchange.failure.value_or("");
    EXPECT_EQ(same_host.body, "landed");
    EXPECT_EQ(log.at("/landing").authorization, "Bearer secret-token");
    EXPECT_EQ(log.at("/landing").cookie, "CF_Authorization=gate");

    auto other_host = client.get_buffered(server.url("/to-localhost"), credentials);
    ASSERT_TRUE(other_host.exchange.succeeded()) << other_host.exchange.failure.value_or("");
    EXPECT_EQ(other_host.exchange.head->effective_url, server.localhost_url("/landing"));
    // The first request must still have carried the credentials; otherwise their absence after the
    // redirect would prove nothing.
    EXPECT_EQ(log.at("/to-localhost").authorization, "Bearer secret-token");
    EXPECT_FALSE(log.at("/landing").has_authorization);
    EXPECT_FALSE(log.at("/landing").has_cookie);

    // Here the scheme stays the same and the port changes, which alone must be enough to drop both
    // headers.
    auto other_port_exchange = client.get_buffered(server.url("/to-other-port"), credentials);
    ASSERT_TRUE(other_port_exchange.exchange.succeeded());
    EXPECT_EQ(other_port_exchange.body, "other port");
    EXPECT_FALSE(log.at("/landing").has_authorization);
    EXPECT_FALSE(log.at("/landing").has_cookie);
}

// Followed by the client itself: curl would drop Authorization and Cookie alone, and hand the
// page's Proxy-Authorization to whatever host a redirect names.
TEST(HttpClient, EveryCredentialHeaderStaysWithTheFirstSchemeHostAndPort)
{
    // Keyed by a label for the hop and not by path, so that each of the four requests in the chain
    // keeps its own entry.
    std::mutex mutex;
    std::map<std::string, httplib::Headers> seen;
    auto record = [&](const std::string& where, const httplib::Request& request) {
        std::lock_guard lock(mutex);
        seen[where] = request.headers;
    };
    LoopbackServer other_port;
    // The chain runs from /same-origin to /onward on the first server, then to /landing on the
    // other port, then to /back on that port under the name localhost.
    other_port.routes().Get("/landing", [&](const httplib::Request& request, httplib::Response& response) {
        record("other port", request);
        response.set_redirect(other_port.localhost_url("/back"));
    });
    other_port.routes().Get("/back", [&](const httplib::Request& request, httplib::Response& response) {
        record("other host", request);
        response.set_content("landed", "text/plain");
    });
    other_port.start();
    LoopbackServer server;
    server.routes().Get("/same-origin", [&](const httplib::Request& request, httplib::Response& response) {
        record("first", request);
        // An endless body: a redirect's is not waited for.
        response.status = 302;
        // A relative Location: the client has to resolve it against the URL it just asked for,
        // which keeps the origin and so the credentials.
        response.set_header("Location", "/onward");
        response.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
            // Static, so the lambda needs no capture and the page outlives the handler that
            // registered it. The provider does not call done; it ends when write fails because the
            // client has gone.
            static std::string const page(16384, 'r');
            return sink.write(page.data(), page.size());
        });
    });
    server.routes().Get("/onward", [&](const httplib::Request& request, httplib::Response& response) {
        record("same origin", request);
        response.set_redirect(other_port.url("/landing"));
    });
    server.start();
    // httplib compares header names without regard to case, so a header sent as "cookie" is found
    // under "Cookie". Absence gets a text of its own to keep it apart from an empty value.
    auto value_of = [](const httplib::Headers& headers, const char* name) {
        auto found = headers.find(name);
        return found == headers.end() ? std::string("(none)") : found->second;
    };
    auto client = trusting_client();
    // "cookie" is in lower case on purpose to the check: a client that matched credential names by
    // exact spelling would carry it to the other port.
    std::vector<HttpHeader> const given = { { "Authorization", "Bearer secret-token" }, { "cookie", "CF_Authorization=gate" },
        { "Proxy-Authorization", "Basic cGFnZTpwcm94eQ==" }, { "X-Page", "kept" } };

    auto answer = client.get_buffered(server.url("/same-origin"), given);
    ASSERT_TRUE(answer.exchange.succeeded()) << answer.exchange.failure.value_or("");
    EXPECT_EQ(answer.body, "landed");
    EXPECT_EQ(answer.exchange.head->effective_url, other_port.localhost_url("/back"));
    for (auto const* where : { "first", "same origin" }) {
        auto const& headers = seen.at(where);
        EXPECT_EQ(value_of(headers, "Authorization"), std::string("Bearer secret-token")) << where;
        EXPECT_EQ(value_of(headers, "Cookie"), std::string("CF_Authorization=gate")) << where;
        EXPECT_EQ(value_of(headers, "Proxy-Authorization"), std::string("Basic cGFnZTpwcm94eQ==")) << where;
    }
    // X-Page must survive both hops, which shows that the credential headers are picked out by
    // name and the rest of the page's headers still travel. The second hop also shows that dropped
    // headers do not come back.
    for (auto const* where : { "other port", "other host" }) {
        auto const& headers = seen.at(where);
        for (auto const* credential : { "Authorization", "Cookie", "Proxy-Authorization" })
            EXPECT_EQ(headers.count(credential), 0u) << where << ": " << credential;
        EXPECT_EQ(value_of(headers, "X-Page"), std::string("kept")) << where;
    }
}

TEST(HttpClient, TellsFailuresBeforeTheResponseFromInterruptedBodies)
{
    LoopbackServer server;
    // Redirects to itself without end, so the client's limit of ten redirects is what stops the
    // exchange.
    server.routes().Get("/loop", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
    server.routes().Get("/missing", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("no such image", "text/plain");
    });
    // Announces 1000000 bytes, writes 100000 at offsets 0 and 100000, and gives up at 200000. The
    // missing 800000 bytes are how the client can tell that the body was cut.
    server.routes().Get("/cut", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= 200000)
                return false;
            std::string piece(100000, 'x');
            sink.write(piece.data(), piece.size());
            return true;
        });
    });
    server.start();
    auto client = trusting_client();

    auto loop = client.get_buffered(server.url("/loop"), {});
    EXPECT_TRUE(loop.exchange.failed_before_response());
    EXPECT_NE(loop.exchange.failure->find("Maximum (10) redirects followed"), std::string::npos) << *loop.exchange.failure;

    // A 404 is still a complete answer: succeeded speaks of the transfer, and judging the status
    // is left to the caller.
    auto missing = client.get_buffered(server.url("/missing"), {});
    ASSERT_TRUE(missing.exchange.succeeded());
    EXPECT_EQ(missing.exchange.head->status, 404);
    EXPECT_EQ(missing.body, "no such image");

    auto cut = client.get_buffered(server.url("/cut"), {});
    EXPECT_TRUE(cut.exchange.body_interrupted());
    EXPECT_EQ(cut.exchange.head->content_length, 1000000u);
    // What arrived before the cut stays in the body, so a caller must check the exchange before
    // treating the body as whole.
    EXPECT_EQ(cut.body.size(), 200000u);

    // Relies on nothing listening on port 1 of the loopback address, so the connection itself
    // fails and no head can arrive.
    auto refused = client.get_buffered("https://127.0.0.1:1/nothing", {});
    EXPECT_TRUE(refused.exchange.failed_before_response());
    EXPECT_NE(refused.exchange.failure->find("https://127.0.0.1:1/nothing"), std::string::npos) << *refused.exchange.failure;

    // on_head is left unset, so the handlers are optional one by one. The error returned for the
    // first chunk ends the transfer, and its message becomes the failure unchanged, without the
    // URL added.
    HttpStreamHandlers stopping;
    stopping.on_chunk = [](std::string_view) -> Result<void> { return make_error("no room for the image"); };
    auto stopped = client.get(server.url("/cut"), {}, stopping);
    EXPECT_TRUE(stopped.body_interrupted());
    EXPECT_EQ(stopped.failure, "no room for the image");
}

TEST(HttpClient, ChecksCertificatesAgainstTheTrustedAuthorities)
{
    LoopbackServer server;
    server.routes().Get(
        "/", [&](const httplib::Request&, httplib::Response& response) { response.set_content("hello", "text/plain"); });
    server.start();

    // Built without the test authority, so the server's certificate has no issuer this client
    // knows. The handshake fails before any HTTP is exchanged, hence a failure before the
    // response.
    auto untrusting = HttpClient::build({});
    ASSERT_TRUE(untrusting);
    auto refused = untrusting->get_buffered(server.url("/"), {});
    EXPECT_TRUE(refused.exchange.failed_before_response());
    EXPECT_NE(refused.exchange.failure->find("SSL certificate problem"), std::string::npos) << *refused.exchange.failure;

    auto lenient = HttpClient::build({ .accept_invalid_certificates = true });
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->get_buffered(server.url("/"), {}).body, "hello");

    // Uses the localhost form of the URL, so the certificate has to hold for that name as well as
    // for the address other tests use.
    auto trusting = trusting_client();
    EXPECT_EQ(trusting.get_buffered(server.localhost_url("/"), {}).body, "hello");

    TemporaryFolder folder;
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a client is built from it.
    std::ofstream(folder / "empty.pem") << "not a certificate\n";
    // The authorities are read whole: what is not a small regular file would hang the client
    // (a FIFO with no writer) or fill its memory (/dev/zero, a huge file).
    std::filesystem::copy_file(test_certificates().ca_file, folder / "huge.pem");
    // The copy begins with a valid certificate and is stretched with zeros to 4194305 bytes, one
    // past 4 MiB, so size is the reason left for refusing it.
    std::filesystem::resize_file(folder / "huge.pem", (4 << 20) + 1);
    ASSERT_EQ(::mkfifo((folder / "fifo.pem").c_str(), 0600), 0);
    struct Case {
        std::filesystem::path ca_file;
        std::string expected;
    } const bad_files[] = {
        { folder / "absent.pem", "cannot read the CA file " + (folder / "absent.pem").string() + ": No such file or directory" },
        { folder / "empty.pem", "holds no PEM certificate" },
        { folder / "huge.pem", "cannot read the CA file " + (folder / "huge.pem").string() + ": larger than 4 MiB" },
        { folder / "fifo.pem", "cannot read the CA file " + (folder / "fifo.pem").string() + ": not a regular file" },
        { "/dev/zero", "cannot read the CA file /dev/zero: not a regular file" },
        { folder.path(), "cannot read the CA file " + folder.path().string() + ": not a regular file" },
    };
    for (auto const& c : bad_files) {
        // A bad CA file fails the build itself, so no client exists that would first report the
        // trouble on a later request. The expected text is looked for as a part of the message.
        auto built = HttpClient::build({ .extra_ca_file = c.ca_file });
        ASSERT_FALSE(built);
        EXPECT_NE(built.message().find(c.expected), std::string::npos) << built.message();
    }
}

TEST(HttpClient, SendsUserAgentAndRefusesHeaderInjection)
{
    LoopbackServer server;
    std::mutex mutex;
    std::string user_agent;
    int requests = 0;
    server.routes().Get("/", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        user_agent = request.get_header_value("User-Agent");
        // Counts the requests that really arrive. It has to stay at 1 to the end, which shows that
        // the refused headers were stopped before anything was sent.
        ++requests;
        response.set_content("ok", "text/plain");
    });
    server.start();
    auto client = HttpClient::build({ .extra_ca_file = test_certificates().ca_file, .user_agent = "quillfrost-hub/0.1.4" });
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->get_buffered(server.url("/"), {}).exchange.succeeded());
    EXPECT_EQ(user_agent, "quillfrost-hub/0.1.4");

    // Any control character but tab: curl would send it as it is, and a server or proxy may read
    // it as the end of the header.
    std::string const injected[]
        = { "Bearer a\nX-Injected: 1", "Bearer a\r", std::string("Bearer a\0b", 10), "Bearer a\x01", "Bearer a\x7f" };
    // The value with a NUL is built with its length, 10, because a string made from the bare
    // literal would end at the NUL and hold nothing to refuse.
    for (auto const& value : injected) {
        auto exchange = client->get_buffered(server.url("/"), { { "Authorization", value } });
        EXPECT_TRUE(exchange.exchange.failed_before_response());
        // Compared as a whole: the message names the header but does not repeat its value, so a
        // token does not end up in error text.
        EXPECT_EQ(
            exchange.exchange.failure, "the Authorization header holds a line break or another character that cannot be sent");
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(requests, 1);
}

TEST(HttpClient, DeliversEachPieceOfASlowBodyAsItArrives)
{
    // The server sends each piece only once the client has delivered the one before it, so a
    // client that held bytes back to gather more would deliver pieces merged (after the
    // server gave up waiting) instead of one by one.
    std::vector<std::string> const pieces = { "first piece", "2", "the third piece of the body", "fourth", "last" };
    std::mutex mutex;
    std::condition_variable delivered_changed;
    // Written by the client's chunk handler and read by the server's provider, both under the
    // mutex. sent needs no lock because it is used by the provider alone.
    size_t delivered = 0;
    size_t sent = 0;
    LoopbackServer server;
    server.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            // Reached on the sixth call, when the five pieces are out; done then ends the chunked
            // body.
            if (sent == pieces.size()) {
                sink.done();
                return true;
            }
            {
                std::unique_lock lock(mutex);
                // On the first call sent is 0 and the wait ends at once; before piece 2 it needs
                // delivered to be 1. The ten seconds keep a client that holds bytes back from
                // hanging the test: it then fails the comparison of chunks.
                delivered_changed.wait_for(lock, std::chrono::seconds(10), [&] { return delivered >= sent; });
            }
            sink.write(pieces[sent].data(), pieces[sent].size());
            ++sent;
            return true;
        });
    });
    server.start();
    auto client = trusting_client();

    std::vector<std::string> chunks;
    HttpStreamHandlers handlers;
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
        chunks.emplace_back(chunk);
        // The lock pairs with the one in the provider's wait, so the new count cannot slip in
        // between its check of the condition and its going to sleep.
        std::lock_guard lock(mutex);
        ++delivered;
        delivered_changed.notify_all();
        return {};
    };
    auto exchange = client.get(server.url("/slow"), {}, handlers);
    ASSERT_TRUE(exchange.succeeded()) << exchange.failure.value_or("");
    // Equal vectors mean equal boundaries as well as equal bytes; two pieces merged into one would
    // already differ.
    EXPECT_EQ(chunks, pieces);
}

TEST(HttpClient, GathersTheTinyPiecesOfAChunkedBodyIntoFewChunks)
{
    // One byte per HTTP chunk, each in a TLS record of its own, reaches libcurl's write
    // callback byte by byte; the bytes that arrive within one step of the transfer are
    // delivered as one chunk.
    std::string payload(200000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    LoopbackServer server;
    server.routes().Get("/tiny", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            // One call of the provider writes the whole body, a byte at a time, so there is no
            // pause in which the client would be right to deliver a lone byte.
            for (size_t i = offset; i < payload.size(); ++i) {
                if (!sink.write(payload.data() + i, 1))
                    return false;
            }
            sink.done();
            return true;
        });
    });
    server.start();
    auto client = trusting_client();

    std::string body;
    size_t chunks = 0;
    HttpStreamHandlers handlers;
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
        ++chunks;
        body.append(chunk);
        return {};
    };
    auto exchange = client.get(server.url("/tiny"), {}, handlers);
    ASSERT_TRUE(exchange.succeeded()) << exchange.failure.value_or("");
    EXPECT_EQ(body, payload);
    // 200000 / 20 is 10000, so fewer than 10000 chunks may be delivered, an average above 20 bytes
    // each. The bound is loose because the exact grouping depends on timing.
    EXPECT_LT(chunks * 20, payload.size()) << chunks << " chunks";
}

TEST(HttpClient, StatusWithReasonPhrase)
{
    struct Case {
        int status;
        const char* expected;
    } const cases[] = {
        { 200, "200 OK" },
        { 401, "401 Unauthorized" },
        { 404, "404 Not Found" },
        { 500, "500 Internal Server Error" },
        { 503, "503 Service Unavailable" },
        { 599, "599 <unknown status code>" },
        { 299, "299 <unknown status code>" },
    };
    // 299 and 599 have no standard reason phrase, and the number must still be shown before the
    // placeholder.
    for (auto const& c : cases)
        EXPECT_EQ(status_with_reason(c.status), c.expected);
}

TEST(HttpClient, RedirectsFromHttpsNeverLeadToPlainHttp)
{
    LoopbackServer plain(LoopbackServer::Transport::Http);
    // Atomic because the server side counts while the test reads. It is how the test tells a
    // redirect that was refused from one that was requested and then rejected.
    std::atomic<int> plain_requests { 0 };
    plain.routes().Get("/landing", [&](const httplib::Request&, httplib::Response& response) {
        ++plain_requests;
        response.set_content("plain", "text/plain");
    });
    plain.routes().Get(
        "/onward", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(plain.url("/landing")); });
    plain.start();
    LoopbackServer secure;
    secure.routes().Get(
        "/to-plain", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(plain.url("/landing")); });
    secure.routes().Get(
        "/to-secure", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect("/landing"); });
    secure.routes().Get("/to-ftp",
        [&](const httplib::Request&, httplib::Response& response) { response.set_redirect("ftp://127.0.0.1/hub.tar.gz"); });
    secure.routes().Get(
        "/landing", [&](const httplib::Request&, httplib::Response& response) { response.set_content("secure", "text/plain"); });
    secure.start();

    auto strict = trusting_client();
    auto refused = strict.get_buffered(secure.url("/to-plain"), credentials);
    EXPECT_TRUE(refused.exchange.failed_before_response());
    // A find result of 0 means that the message starts with this text. With no failure at all, the
    // empty string gives npos and the check fails too.
    EXPECT_EQ(refused.exchange.failure.value_or("").find("refused to follow a redirect from https to plain http"), 0u)
        << refused.exchange.failure.value_or("");
    EXPECT_EQ(plain_requests, 0);

    // https to https is followed as before, and a request that began over plain http (an
    // origin configured so) may go on over it.
    EXPECT_EQ(strict.get_buffered(secure.url("/to-secure"), {}).body, "secure");
    EXPECT_EQ(strict.get_buffered(plain.url("/onward"), {}).body, "plain");
    EXPECT_EQ(plain_requests, 1);

    // The option opens the way from https to http and nothing else; certificates are still
    // checked, so the CA file is needed here as before.
    auto insecure = HttpClient::build({ .extra_ca_file = test_certificates().ca_file, .allow_insecure_redirects = true });
    ASSERT_TRUE(insecure);
    EXPECT_EQ(insecure->get_buffered(secure.url("/to-plain"), {}).body, "plain");
    EXPECT_EQ(plain_requests, 2);

    // Nor to anything but http and https, however insecure transport may be.
    auto elsewhere = insecure->get_buffered(secure.url("/to-ftp"), {});
    EXPECT_TRUE(elsewhere.exchange.failed_before_response());
    EXPECT_EQ(elsewhere.exchange.failure, "refused to follow a redirect to a URL of the scheme ftp (ftp://127.0.0.1/hub.tar.gz)");
}

TEST(HttpClient, ARequestThatReceivesNothingForTheStallLimitFails)
{
    LoopbackServer server;
    std::string const half(50000, 'h');
    // Steady but slow: a piece every fifth of the stall limit, for longer than the limit in all.
    server.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // Each write is one byte, so the offset counts the pieces: twelve of them at 200 ms
            // take about 2.4 seconds, more than twice the limit of 1 second.
            if (offset >= 12) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return sink.write("x", 1);
        });
    });
    // Keeps handlers waiting while the client's stall limit runs out. Declared after server, it is
    // destroyed before it.
    ResponseHold hold;
    server.routes().Get("/half", [&](const httplib::Request&, httplib::Response& response) {
        // Announces 100000 bytes and writes the first 50000 at once. The next call waits and then
        // returns false, so the body is not completed in any case.
        response.set_content_provider(
            2 * half.size(), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0)
                    return sink.write(half.data(), half.size());
                hold.wait();
                return false;
            });
    });
    // The head goes out after the handler returns, so while it waits the client has received no
    // byte of the response.
    server.routes().Get("/no-answer", [&](const httplib::Request&, httplib::Response& response) {
        hold.wait();
        response.set_content("too late", "text/plain");
    });
    server.start();
    auto client = HttpClient::build({ .extra_ca_file = test_certificates().ca_file, .stall_limit = std::chrono::seconds(1) });
    ASSERT_TRUE(client);

    auto before_head = client->get_buffered(server.url("/no-answer"), {});
    EXPECT_TRUE(before_head.exchange.failed_before_response());
    EXPECT_TRUE(before_head.exchange.stalled);
    EXPECT_EQ(before_head.exchange.failure, "no data arrived for 1 second (" + server.url("/no-answer") + ")");

    auto mid_body = client->get_buffered(server.url("/half"), {});
    EXPECT_TRUE(mid_body.exchange.body_interrupted());
    EXPECT_TRUE(mid_body.exchange.stalled);
    EXPECT_EQ(mid_body.exchange.failure, "no data arrived for 1 second (" + server.url("/half") + ")");
    // The half that came before the silence is handed over, although the exchange is reported as
    // stalled.
    EXPECT_EQ(mid_body.body, half);

    // There is no limit on the whole: a body that keeps coming may take as long as it needs.
    auto slow = client->get_buffered(server.url("/slow"), {});
    EXPECT_TRUE(slow.exchange.succeeded()) << slow.exchange.failure.value_or("");
    EXPECT_EQ(slow.body, std::string(12, 'x'));
    EXPECT_FALSE(slow.exchange.stalled);
}

TEST(HttpClient, ATransferSlowerThanTheMinimumRateFailsLikeAStall)
{
    LoopbackServer server;
    // A byte every tenth of a second: never silent for the stall limit, never near the rate.
    ResponseHold test_over;
    server.routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
            // The first byte goes out without a wait. After that a timeout of 100 ms lets the next
            // byte go, and a release ends the provider.
            if (offset > 0 && test_over.wait_for(std::chrono::milliseconds(100)))
                return false;
            return sink.write("x", 1);
        });
    });
    server.start();
    // Gaps of 100 ms stay well inside the stall limit, but about 10 bytes a second are far below
    // 1024, so it is the rate over its span of 2 seconds that ends the transfer.
    auto client = HttpClient::build({ .extra_ca_file = test_certificates().ca_file,
        .stall_limit = std::chrono::seconds(1),
        .minimum_rate = { .bytes_per_second = 1024, .span = std::chrono::seconds(2) } });
    ASSERT_TRUE(client);

    auto trickle = client->get_buffered(server.url("/trickle"), {});
    EXPECT_TRUE(trickle.exchange.body_interrupted());
    EXPECT_TRUE(trickle.exchange.stalled);
    // stall_cause is the bare reason, while failure is the same text with the URL in parentheses;
    // a change of wording has to reach both.
    EXPECT_EQ(trickle.exchange.stall_cause, "the transfer was slower than 1 KiB/s for 2 seconds");
    EXPECT_EQ(trickle.exchange.failure, "the transfer was slower than 1 KiB/s for 2 seconds (" + server.url("/trickle") + ")");
    // Checks the content and not the length, because how many bytes arrive before the limit
    // strikes depends on timing.
    EXPECT_EQ(trickle.body.find_first_not_of('x'), std::string::npos);
}

TEST(HttpClient, AHeadItsReceiverRefusesEndsTheTransferThere)
{
    LoopbackServer server;
    // Announces a tebibyte and then sends nothing: only the head can tell the request apart
    // from one that stalls.
    ResponseHold test_over;
    server.routes().Get("/huge", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(uint64_t(1) << 40, "application/octet-stream", [&](size_t, size_t, httplib::DataSink&) {
            test_over.wait();
            return false;
        });
    });
    server.start();
    auto client = trusting_client();

    HttpStreamHandlers handlers;
    handlers.on_head = [](const HttpResponseHead& head) -> Result<void> {
        // content_length is an optional, and an empty one compares less than any value, so a
        // response that announces no length would pass this check.
        if (head.content_length > uint64_t(1000))
            return make_error("announced more than 1000 bytes");
        return {};
    };
    bool chunk_delivered = false;
    handlers.on_chunk = [&](std::string_view) -> Result<void> {
        chunk_delivered = true;
        return {};
    };
    auto exchange = client.get(server.url("/huge"), {}, handlers);
    // The head did arrive, so a refusal by its receiver counts as an interrupted body and not as a
    // failure before the response. The head stays readable in the exchange.
    EXPECT_TRUE(exchange.body_interrupted());
    EXPECT_FALSE(exchange.stalled);
    EXPECT_EQ(exchange.failure, "announced more than 1000 bytes");
    EXPECT_EQ(exchange.head->content_length, uint64_t(1) << 40);
    EXPECT_FALSE(chunk_delivered);
}

TEST(HttpClient, BufferedBodiesStopAtTheirCeiling)
{
    LoopbackServer server;
    std::string const piece(65536, 'e');
    // The provider does not call done, so the body has no end of its own; it stops once write
    // fails after the client closes the connection.
    server.routes().Get("/endless", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_chunked_content_provider(
            "text/plain", [&](size_t, httplib::DataSink& sink) { return sink.write(piece.data(), piece.size()); });
    });
    server.routes().Get(
        "/short", [&](const httplib::Request&, httplib::Response& response) { response.set_content("short", "text/plain"); });
    server.start();
    auto client = trusting_client();

    // An endless answer ends at the ceiling, its beginning kept, the exchange complete.
    auto endless = client.get_buffered(server.url("/endless"), {});
    // Reaching the ceiling is a success marked by cut_at_ceiling, unlike an error returned from a
    // chunk handler, which interrupts the body.
    EXPECT_TRUE(endless.exchange.succeeded()) << endless.exchange.failure.value_or("");
    EXPECT_TRUE(endless.cut_at_ceiling);
    EXPECT_EQ(endless.exchange.head->status, 404);
    EXPECT_EQ(endless.body.size(), text_body_ceiling);
    EXPECT_EQ(endless.body.find_first_not_of('e'), std::string::npos);

    // 100000 is not a multiple of 65536, so the ceiling falls inside one of the server's pieces
    // and the body has to be cut there to the byte.
    auto small_ceiling = client.get_buffered(server.url("/endless"), {}, 100000);
    EXPECT_TRUE(small_ceiling.cut_at_ceiling);
    EXPECT_EQ(small_ceiling.body.size(), 100000u);

    // "short" is exactly 5 bytes: a body that just fills its ceiling is whole and must not be
    // marked as cut.
    for (uint64_t ceiling : { uint64_t(5), text_body_ceiling }) {
        auto whole = client.get_buffered(server.url("/short"), {}, ceiling);
        EXPECT_TRUE(whole.exchange.succeeded());
        EXPECT_FALSE(whole.cut_at_ceiling);
        EXPECT_EQ(whole.body, "short");
    }
}
