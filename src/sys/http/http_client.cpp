#include "sys/http/http_client.hpp"

#include "sys/files/regular_file.hpp"
#include "sys/http/http_header.hpp"
#include "sys/http/redirect_credentials.hpp"
#include "sys/http/system_proxy_router.hpp"
#include "sys/http/tls_chain.hpp"
#include "sys/http/url.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <curl/curl.h>
#include <exception>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <thread>

namespace quillfrost_hub {

namespace {

// Whole seconds as people say them; the shorter limits of tests in milliseconds.
std::string duration_text(std::chrono::milliseconds duration)
{
    if (duration.count() == 1000)
        return "1 second";
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " seconds";
    return std::to_string(duration.count()) + " milliseconds";
}

std::string rate_text(uint64_t bytes_per_second)
{
    if (bytes_per_second != 0 && bytes_per_second % 1024 == 0)
        return std::to_string(bytes_per_second / 1024) + " KiB/s";
    return std::to_string(bytes_per_second) + " bytes/s";
}

// The extra authorities are read whole: far more than any bundle of them holds, and a FIFO, a
// device or a huge file in the CA file's place then fails the client instead of hanging it.
constexpr size_t longest_ca_file = 4 << 20;

void initialise_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// The certificates of a PEM text; empty when it holds none.
std::vector<X509*> read_certificates(const std::string& pem)
{
    std::vector<X509*> certificates;
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return certificates;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certificates.push_back(certificate);
    ERR_clear_error();
    return certificates;
}

std::string without_query(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}

bool starts_with_case_insensitive(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Who decides whether a server's certificate is trusted, for every connection of one client.
struct ServerTrust {
    // Added to OpenSSL's store when OpenSSL decides.
    std::string extra_ca_pem;
    // Decides in OpenSSL's place when set; the extra authorities are then handed to it.
    ChainVerifier verifier;
    std::vector<std::string> extra_anchors;
    HostCheck host_check { HostCheck::Checked };
    // The URL being fetched when the connection that is being made now was asked for.
    std::string connecting_url;
    // How long the verifier may take over one chain: it runs inside the handshake, where
    // neither curl's limits nor the stall watch can end it. None: as long as it takes.
    std::optional<std::chrono::milliseconds> verify_limit;
    // Why the verifier refused the last chain of the current request.
    std::optional<std::string> refusal;
};

// The verifier's answer, or a refusal once the limit has passed. The system's verifier may wait
// on the network (a missing intermediate certificate, a revocation check); it runs on a thread of
// its own, and one that outlives the limit ends there unheard, holding its own copies.
Result<void> verdict_within(
    const ChainVerifier& verifier, const PresentedChain& chain, std::optional<std::chrono::milliseconds> limit)
{
    if (!limit)
        return verifier(chain);
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<Result<void>> verdict;
    };
    auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, verifier, chain] {
            Result<void> verdict;
            try {
                verdict = verifier(chain);
            } catch (const std::exception& failure) {
                verdict = make_error(failure.what());
            } catch (...) {
                verdict = make_error("the certificate check failed");
            }
            std::lock_guard lock(answer->mutex);
            answer->verdict = std::move(verdict);
            answer->given.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return make_error("the certificate check could not be started");
    }
    std::unique_lock lock(answer->mutex);
    if (!answer->given.wait_for(lock, *limit, [&] { return answer->verdict.has_value(); }))
        return make_error("the system's certificate check gave no answer within " + duration_text(*limit));
    return *answer->verdict;
}

}

struct HttpClient::State {
    HttpClientOptions options;
    ServerTrust trust;
    // Asks the system's proxy settings for each URL; none where a proxy is given or the system
    // has no settings of its own.
    std::unique_ptr<SystemProxyRouter> proxy_router;
    std::unique_ptr<CURL, CurlHandleDeleter> handle;
};

namespace {

// Everything one transfer's callbacks share.
struct Transfer {
    CURL* handle { nullptr };
    const HttpStreamHandlers* handlers { nullptr };
    bool location_seen { false };
    std::string location;
    // The response that just ended its header block is a redirect the client follows: its
    // body is read and dropped, not delivered.
    bool redirecting { false };
    uint64_t redirect_body_bytes { 0 };
    bool redirect_body_cut { false };
    std::chrono::milliseconds stall_limit { 0 };
    std::chrono::steady_clock::time_point last_arrival { std::chrono::steady_clock::now() };
    curl_off_t body_bytes_seen { 0 };
    // Every byte of every response of the chain, header lines included: a server may trickle
    // those as well.
    uint64_t bytes_received { 0 };
    RateWatch pace;
    enum class Stall { None, Silent, Slow } stall { Stall::None };
    std::optional<HttpResponseHead> head;
    std::optional<std::string> handler_failure;
    std::exception_ptr handler_exception;

    // False when the receiver refused the head.
    bool deliver_head()
    {
        HttpResponseHead received;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        received.status = static_cast<int>(status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            received.content_length = static_cast<uint64_t>(length);
        char* effective_url = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective_url) == CURLE_OK && effective_url)
            received.effective_url = effective_url;
        head = received;
        if (!handlers->on_head)
            return true;
        auto accepted = handlers->on_head(*head);
        if (!accepted) {
            handler_failure = accepted.message();
            return false;
        }
        return true;
    }

    // Header lines arrive for every response of the chain; only the block that ends the
    // chain (not an interim 1xx, not a redirect that will be followed) is the response.
    // False ends the transfer.
    bool header_line(std::string_view line)
    {
        if (head)
            return true;
        if (starts_with_case_insensitive(line, "HTTP/")) {
            location_seen = false;
            location.clear();
            return true;
        }
        if (starts_with_case_insensitive(line, "Location:")) {
            auto value = line.substr(9);
            auto const first = value.find_first_not_of(" \t");
            auto const last = value.find_last_not_of(" \t\r\n");
            location_seen = first != std::string_view::npos && last != std::string_view::npos && last >= first;
            location = location_seen ? std::string(value.substr(first, last - first + 1)) : std::string();
            return true;
        }
        if (line != "\r\n" && line != "\n")
            return true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200)
            return true;
        // As curl follows them: not 304, which answers a conditional request, nor 305 and 306,
        // which would name a proxy.
        bool const followed = (status >= 300 && status <= 303) || status == 307 || status == 308;
        if (followed && location_seen) {
            redirecting = true;
            return true;
        }
        return deliver_head();
    }

    // Every response of a chain is a transfer of its own.
    void begin_response()
    {
        location_seen = false;
        location.clear();
        redirecting = false;
        redirect_body_bytes = 0;
        redirect_body_cut = false;
        body_bytes_seen = 0;
    }

    // A redirect's body says nothing the client reads; past a few pages of it the rest is not
    // waited for, so that an endless one cannot hold the request.
    bool redirect_body(size_t count)
    {
        redirect_body_bytes += count;
        if (redirect_body_bytes <= longest_redirect_body)
            return true;
        redirect_body_cut = true;
        return false;
    }
    static constexpr uint64_t longest_redirect_body = 64 * 1024;

    void bytes_arrived(size_t count)
    {
        bytes_received += count;
        last_arrival = std::chrono::steady_clock::now();
    }

    // curl calls this at least about once a second, also while nothing arrives. False ends
    // the transfer. Silence is told first: it is the plainer of the two causes.
    bool still_flowing(curl_off_t body_bytes)
    {
        auto const now = std::chrono::steady_clock::now();
        if (body_bytes != body_bytes_seen) {
            body_bytes_seen = body_bytes;
            last_arrival = now;
        } else if (stall_limit.count() > 0 && now - last_arrival >= stall_limit) {
            stall = Stall::Silent;
            return false;
        }
        if (pace.too_slow(bytes_received, now)) {
            stall = Stall::Slow;
            return false;
        }
        return true;
    }

    // libcurl hands the body over one read at a time: a TLS record (16 KiB) or a single
    // piece of a chunked body, however many are already waiting. A chunk delivered per piece
    // costs the receiver per piece (a progress event each), so the pieces that arrive within
    // one step of the transfer loop are gathered and delivered together when the step ends
    // (the progress callback) or the transfer does. Nothing ever waits for more bytes to
    // arrive, so a slow link still delivers every piece as it comes.
    bool piece(std::string_view data)
    {
        if (redirecting)
            return redirect_body(data.size());
        if (!head && !deliver_head())
            return false;
        if (!handlers->on_chunk)
            return true;
        if (pending.size() + data.size() > pending_limit && !flush())
            return false;
        if (data.size() >= pending_limit)
            return deliver(data);
        if (pending.capacity() == 0)
            pending.reserve(pending_limit);
        pending.append(data);
        return true;
    }

    bool flush()
    {
        if (pending.empty())
            return true;
        bool const accepted = deliver(pending);
        pending.clear();
        return accepted;
    }

    bool deliver(std::string_view chunk)
    {
        auto accepted = handlers->on_chunk(chunk);
        if (!accepted) {
            handler_failure = accepted.message();
            return false;
        }
        return true;
    }

    // One step of libcurl's loop reads at most about 1.6 MB; the bound only keeps a
    // misbehaving peer from making the gathered bytes a second copy of the body.
    static constexpr size_t pending_limit = 4 * 1024 * 1024;
    std::string pending;
};

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.bytes_arrived(size * count);
    try {
        if (!transfer.header_line(std::string_view(data, size * count)))
            return 0;
    } catch (...) {
        transfer.handler_exception = std::current_exception();
        return 0;
    }
    return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.bytes_received += size * count;
    try {
        if (!transfer.piece(std::string_view(data, size * count)))
            return 0;
    } catch (...) {
        transfer.handler_exception = std::current_exception();
        return 0;
    }
    return size * count;
}

// Called by libcurl after every step of its transfer loop, and about once a second while
// nothing arrives: the end of a step is where the gathered pieces become one chunk, and where
// a transfer that has received nothing for too long is ended.
int on_transfer_step(void* user, curl_off_t, curl_off_t body_bytes, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        if (!transfer.flush())
            return 1;
    } catch (...) {
        transfer.handler_exception = std::current_exception();
        return 1;
    }
    return transfer.still_flowing(body_bytes) ? 0 : 1;
}

bool is_https(std::string_view url)
{
    return starts_with_case_insensitive(url, "https:");
}

// Replaces OpenSSL's whole check of the chain: OpenSSL's verdict does not count where the
// verifier decides. Runs inside the handshake, so nothing may be thrown through it.
int on_verify_chain(X509_STORE_CTX* context, void* user)
{
    auto& trust = *static_cast<ServerTrust*>(user);
    auto* connection = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const char* server_name = connection ? SSL_get_servername(connection, TLSEXT_NAMETYPE_host_name) : nullptr;
    Result<void> verdict;
    try {
        PresentedChain chain { presented_certificates(context),
            host_to_verify(server_name ? std::optional<std::string_view>(server_name) : std::nullopt, trust.connecting_url,
                trust.host_check),
            trust.extra_anchors };
        verdict = verdict_within(trust.verifier, chain, trust.verify_limit);
    } catch (const std::exception& failure) {
        verdict = make_error(failure.what());
    } catch (...) {
        verdict = make_error("the certificate check failed");
    }
    if (verdict) {
        X509_STORE_CTX_set_error(context, X509_V_OK);
        return 1;
    }
    trust.refusal = verdict.message();
    X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// Called for every new connection. With a verifier, it takes the chain from OpenSSL; else the
// extra CA certificates join the system trust store that curl has already loaded into the
// connection's store.
CURLcode on_ssl_context(CURL* handle, void* ssl_context, void* user)
{
    auto& trust = *static_cast<ServerTrust*>(user);
    auto* context = static_cast<SSL_CTX*>(ssl_context);
    if (trust.verifier) {
        char* url = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
        trust.connecting_url = url ? url : "";
        SSL_CTX_set_cert_verify_callback(context, on_verify_chain, &trust);
        return CURLE_OK;
    }
    auto* store = SSL_CTX_get_cert_store(context);
    for (X509* certificate : read_certificates(trust.extra_ca_pem)) {
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    ERR_clear_error();
    return CURLE_OK;
}

using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

enum class Credentials { Kept, Dropped };

// The headers as curl sends them; none when memory ran out.
std::optional<HeaderList> header_list(const std::vector<HttpHeader>& headers, Credentials credentials)
{
    HeaderList list;
    for (auto const& header : headers) {
        if (credentials == Credentials::Dropped && is_credential_header(header.name))
            continue;
        // "Name:" alone would tell curl to remove the header; "Name;" sends it empty.
        auto line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        auto* extended = curl_slist_append(list.get(), line.c_str());
        if (!extended)
            return std::nullopt;
        (void)list.release();
        list.reset(extended);
    }
    return list;
}

// One response of a request's chain of redirects: where it is asked for, with which headers.
struct Hop {
    std::string url;
    curl_slist* headers { nullptr };
};

struct Attempt {
    CURLcode code { CURLE_OK };
    // The failure in curl's words, or the client's own.
    std::string detail;
};

// What every response of one request shares.
struct RequestParts {
    CURL* handle;
    const HttpClientOptions& options;
    ServerTrust& trust;
    SystemProxyRouter* proxy_router;
    std::chrono::steady_clock::time_point started;
};

// The ways to try for one URL: the given proxy, the system's routes, or (none) curl's
// environment rules.
std::vector<std::optional<ProxyRoute>> routes_for(const RequestParts& parts, const std::string& url)
{
    if (parts.options.proxy)
        return { ProxyRoute { .proxy = *parts.options.proxy } };
    if (!parts.proxy_router)
        return { std::nullopt };
    std::vector<std::optional<ProxyRoute>> routes;
    for (auto& route : parts.proxy_router->routes_for(url))
        routes.emplace_back(std::move(route));
    return routes;
}

Attempt perform_once(const RequestParts& parts, const Hop& hop, const std::optional<ProxyRoute>& route, Transfer& transfer)
{
    auto const& options = parts.options;
    CURL* handle = parts.handle;
    Attempt attempt;
    std::optional<std::chrono::milliseconds> left;
    if (options.timeout) {
        auto const spent
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - parts.started);
        if (spent >= *options.timeout) {
            attempt.code = CURLE_OPERATION_TIMEDOUT;
            attempt.detail = "Operation timed out after " + std::to_string(spent.count()) + " milliseconds with "
                + std::to_string(transfer.bytes_received) + " bytes received";
            return attempt;
        }
        left = *options.timeout - spent;
    }
    curl_easy_reset(handle);
    transfer.begin_response();
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, hop.headers);
    // The page's headers are for the server alone: a proxy's CONNECT carries none of them.
    curl_easy_setopt(handle, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer_step);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    if (!options.user_agent.empty())
        curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certificates ? 0L : 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    if (left)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left->count(), 1)));
    if (route) {
        // The route is the whole decision: no environment variable overrides it.
        curl_easy_setopt(handle, CURLOPT_PROXY, route->proxy.c_str());
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
        if (!route->username.empty() || !route->password.empty()) {
            curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, route->username.c_str());
            curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, route->password.c_str());
        }
    }
    auto& trust = parts.trust;
    // Nothing arrives while the verifier decides, so the stall limit bounds it, and what is left
    // of the request's own limit when that is shorter.
    trust.verify_limit.reset();
    if (options.stall_limit.count() > 0)
        trust.verify_limit = options.stall_limit;
    if (left && (!trust.verify_limit || *left < *trust.verify_limit))
        trust.verify_limit = left;
    if (trust.verifier || !trust.extra_ca_pem.empty()) {
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &trust);
    }
    attempt.code = curl_easy_perform(handle);
    if (attempt.code != CURLE_OK)
        attempt.detail = error_buffer[0] ? error_buffer : curl_easy_strerror(attempt.code);
    // The handle outlives this buffer.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    return attempt;
}

// Tries the URL's routes in order, the next only when a proxy could not be reached and
// nothing came of the attempt.
Attempt perform_hop(const RequestParts& parts, const Hop& hop, Transfer& transfer)
{
    auto routes = routes_for(parts, hop.url);
    Attempt attempt;
    for (size_t route = 0; route < routes.size(); ++route) {
        attempt = perform_once(parts, hop, routes[route], transfer);
        bool const proxy_unreachable = routes[route] && !routes[route]->direct()
            && (attempt.code == CURLE_COULDNT_RESOLVE_PROXY || attempt.code == CURLE_COULDNT_CONNECT);
        bool const untouched = !transfer.head && !transfer.handler_failure && !transfer.handler_exception
            && transfer.stall == Transfer::Stall::None;
        if (!proxy_unreachable || !untouched)
            break;
    }
    return attempt;
}

// A PAC file is fetched straight from its server, never through a proxy it may name, and is
// small: more than this is no PAC file.
constexpr uint64_t longest_auto_configuration = 1 << 20;
constexpr std::chrono::milliseconds auto_configuration_limit = std::chrono::seconds(30);

AutoConfigurationFetch auto_configuration_fetch(const HttpClientOptions& options)
{
    HttpClientOptions direct = options;
    direct.proxy = "";
    direct.system_proxies = {};
    direct.timeout = std::min(options.timeout.value_or(auto_configuration_limit), auto_configuration_limit);
    return [direct](const std::string& url) -> Result<std::string> {
        auto client = HttpClient::build(direct);
        if (!client)
            return client.error();
        auto fetched = client->get_buffered(url, {}, longest_auto_configuration);
        if (fetched.exchange.failure)
            return make_error(*fetched.exchange.failure);
        if (fetched.cut_at_ceiling)
            return make_error("the proxy auto-configuration file is larger than " + size_text(longest_auto_configuration));
        if (fetched.exchange.head->status != 200)
            return make_error(
                "the proxy auto-configuration file answered status " + std::to_string(fetched.exchange.head->status));
        return std::move(fetched.body);
    };
}

}

HttpClient::HttpClient(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::build(const HttpClientOptions& options)
{
    initialise_curl_once();
    auto state = std::make_unique<State>();
    state->options = options;
    if (!options.accept_invalid_certificates)
        state->trust.verifier = options.chain_verifier ? options.chain_verifier : system_chain_verifier();
    if (options.extra_ca_file) {
        auto const& ca_file = *options.extra_ca_file;
        auto pem = read_small_regular_file(ca_file, longest_ca_file);
        if (!pem)
            return make_error(
                "cannot read the CA file " + ca_file.string() + ": " + small_regular_file_problem(ca_file, longest_ca_file));
        state->trust.extra_ca_pem = std::move(*pem);
        auto certificates = read_certificates(state->trust.extra_ca_pem);
        if (certificates.empty())
            return make_error("the CA file " + options.extra_ca_file->string() + " holds no PEM certificate");
        // A verifier takes the extra authorities as anchors beside the system's.
        for (X509* certificate : certificates) {
            if (state->trust.verifier)
                state->trust.extra_anchors.push_back(certificate_der(certificate));
            X509_free(certificate);
        }
    }
    state->trust.host_check = options.accept_invalid_hostnames ? HostCheck::Skipped : HostCheck::Checked;
    if (!options.proxy) {
        auto system = options.system_proxies ? options.system_proxies : system_proxies();
        if (system)
            state->proxy_router = std::make_unique<SystemProxyRouter>(std::move(system), auto_configuration_fetch(options));
    }
    state->handle.reset(curl_easy_init());
    if (!state->handle)
        return make_error("curl could not create a transfer handle");
    return HttpClient(std::move(state));
}

HttpExchange HttpClient::get(const std::string& url, const std::vector<HttpHeader>& headers, const HttpStreamHandlers& handlers)
{
    HttpExchange exchange;
    exchange.url = url;
    for (auto const& header : headers) {
        if (!is_header_name(header.name) || !is_header_value(header.value)) {
            exchange.failure = "the " + header.name.substr(0, header.name.find_first_of(std::string_view("\r\n\0:", 4)))
                + " header holds a line break or another character that cannot be sent";
            return exchange;
        }
    }
    auto with_credentials = header_list(headers, Credentials::Kept);
    auto without_credentials = header_list(headers, Credentials::Dropped);
    if (!with_credentials || !without_credentials) {
        exchange.failure = "out of memory";
        return exchange;
    }

    auto const& options = m_state->options;
    Transfer transfer;
    transfer.handle = m_state->handle.get();
    transfer.handlers = &handlers;
    transfer.stall_limit = options.stall_limit;
    transfer.pace = RateWatch(options.minimum_rate);
    auto& trust = m_state->trust;
    trust.refusal.reset();
    RequestParts parts { transfer.handle, options, trust, m_state->proxy_router.get(), std::chrono::steady_clock::now() };
    Hop hop { .url = url, .headers = with_credentials->get() };
    // Redirects are followed here rather than by curl, which would hand a Proxy-Authorization
    // header to any host a redirect names.
    bool const stays_secure = is_https(url) && !options.allow_insecure_redirects;
    long redirects = 0;
    Attempt attempt;
    for (;;) {
        attempt = perform_hop(parts, hop, transfer);
        if (transfer.handler_exception)
            std::rethrow_exception(transfer.handler_exception);
        bool const redirect_read = attempt.code == CURLE_OK || (attempt.code == CURLE_WRITE_ERROR && transfer.redirect_body_cut);
        if (!transfer.redirecting || !redirect_read)
            break;
        // curl reads the Location itself, except from a response whose body was cut short.
        char* location = nullptr;
        curl_easy_getinfo(transfer.handle, CURLINFO_REDIRECT_URL, &location);
        std::string next = location ? std::string(location) : std::string();
        if (next.empty()) {
            if (auto resolved = resolve_url(hop.url, transfer.location))
                next = std::move(*resolved);
        }
        std::string const scheme = url_scheme(next);
        attempt.code = CURLE_TOO_MANY_REDIRECTS;
        if (next.empty() || scheme.empty()) {
            attempt.detail = "the redirect names no address that can be followed";
            break;
        }
        if (redirects >= options.max_redirects) {
            attempt.detail = "Maximum (" + std::to_string(options.max_redirects) + ") redirects followed";
            break;
        }
        hop.url = next;
        if (scheme != "http" && scheme != "https") {
            attempt.detail = "refused to follow a redirect to a URL of the scheme " + scheme;
            break;
        }
        if (stays_secure && scheme != "https") {
            attempt.detail = "refused to follow a redirect from https to plain http";
            break;
        }
        if (!credentials_may_follow(url, next))
            hop.headers = without_credentials->get();
        ++redirects;
    }
    // What arrived in the last step, also when the transfer broke off after it.
    if (!transfer.handler_failure)
        (void)transfer.flush();

    exchange.url = hop.url;
    if (attempt.code == CURLE_OK && !transfer.head)
        transfer.deliver_head();
    exchange.head = transfer.head;
    if (transfer.handler_failure) {
        exchange.failure = *transfer.handler_failure;
    } else if (attempt.code != CURLE_OK) {
        std::string detail = attempt.detail;
        // A refused certificate ends the request at once; the silence the verifier's own limit
        // made is no stall of the server's.
        if (trust.refusal) {
            detail = certificate_problem(*trust.refusal);
        } else if (transfer.stall != Transfer::Stall::None) {
            exchange.stalled = true;
            exchange.stall_cause = transfer.stall == Transfer::Stall::Silent ? stall_description(options.stall_limit)
                                                                             : slow_transfer_description(options.minimum_rate);
            detail = exchange.stall_cause;
        }
        exchange.failure = detail + " (" + without_query(exchange.url) + ")";
    }
    return exchange;
}

HttpBufferedExchange HttpClient::get_buffered(const std::string& url, const std::vector<HttpHeader>& headers, uint64_t ceiling)
{
    HttpBufferedExchange buffered;
    DownloadBuffer body(ceiling);
    HttpStreamHandlers handlers;
    AppendRefusals const refusals { "the body is larger than " + size_text(ceiling), "not enough memory for the response body" };
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
        auto appended = body.append(chunk);
        // What lies past the ceiling is never used: stop reading instead of draining it.
        buffered.cut_at_ceiling = appended == Appended::PastCeiling;
        return append_result(appended, refusals);
    };
    buffered.exchange = get(url, headers, handlers);
    if (buffered.cut_at_ceiling)
        buffered.exchange.failure.reset();
    buffered.body = body.take();
    return buffered;
}

std::string stall_description(std::chrono::milliseconds stall_limit)
{
    return "no data arrived for " + duration_text(stall_limit);
}

std::string slow_transfer_description(const MinimumRate& minimum_rate)
{
    return "the transfer was slower than " + rate_text(minimum_rate.bytes_per_second) + " for "
        + duration_text(minimum_rate.span);
}

}
