#include "sys/http/http_client.hpp"

#include "sys/files/regular_file.hpp"
#include "sys/http/http_header.hpp"
#include "sys/http/tls_chain.hpp"

#include <cctype>
#include <curl/curl.h>
#include <exception>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace quillfrost_hub {

namespace {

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
    // Why the verifier refused the last chain of the current request.
    std::optional<std::string> refusal;
};

}

struct HttpClient::State {
    HttpClientOptions options;
    ServerTrust trust;
    std::unique_ptr<CURL, CurlHandleDeleter> handle;
};

namespace {

// Everything one transfer's callbacks share.
struct Transfer {
    CURL* handle { nullptr };
    const HttpStreamHandlers* handlers { nullptr };
    bool follows_redirects { true };
    bool location_seen { false };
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
            return true;
        }
        if (starts_with_case_insensitive(line, "Location:")) {
            auto value = line.substr(9);
            location_seen = value.find_first_not_of(" \t\r\n") != std::string_view::npos;
            return true;
        }
        if (line != "\r\n" && line != "\n")
            return true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200)
            return true;
        if (follows_redirects && status >= 300 && status < 400 && location_seen)
            return true;
        return deliver_head();
    }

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
        verdict = trust.verifier(chain);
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
    state->handle.reset(curl_easy_init());
    if (!state->handle)
        return make_error("curl could not create a transfer handle");
    return HttpClient(std::move(state));
}

HttpExchange HttpClient::get(const std::string& url, const std::vector<HttpHeader>& headers, const HttpStreamHandlers& handlers)
{
    HttpExchange exchange;
    exchange.url = url;
    std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
    for (auto const& header : headers) {
        if (!is_header_name(header.name) || !is_header_value(header.value)) {
            exchange.failure = "the " + header.name.substr(0, header.name.find_first_of(std::string_view("\r\n\0:", 4)))
                + " header holds a line break or another character that cannot be sent";
            return exchange;
        }
        // "Name:" alone would tell curl to remove the header; "Name;" sends it empty.
        auto line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        auto* extended = curl_slist_append(header_list.get(), line.c_str());
        if (!extended) {
            exchange.failure = "out of memory";
            return exchange;
        }
        (void)header_list.release();
        header_list.reset(extended);
    }

    CURL* handle = m_state->handle.get();
    auto const& options = m_state->options;
    curl_easy_reset(handle);
    Transfer transfer;
    transfer.handle = handle;
    transfer.handlers = &handlers;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    bool const stays_secure = is_https(url) && !options.allow_insecure_redirects;
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, stays_secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    transfer.stall_limit = options.stall_limit;
    transfer.pace = RateWatch(options.minimum_rate);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer_step);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    if (!options.user_agent.empty())
        curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certificates ? 0L : 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    if (options.timeout)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
    if (options.proxy)
        curl_easy_setopt(handle, CURLOPT_PROXY, options.proxy->c_str());
    auto& trust = m_state->trust;
    trust.refusal.reset();
    if (trust.verifier || !trust.extra_ca_pem.empty()) {
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &trust);
    }

    auto code = curl_easy_perform(handle);
    // What arrived in the last step, also when the transfer broke off after it.
    if (!transfer.handler_exception && !transfer.handler_failure) {
        try {
            (void)transfer.flush();
        } catch (...) {
            transfer.handler_exception = std::current_exception();
        }
    }
    if (transfer.handler_exception)
        std::rethrow_exception(transfer.handler_exception);

    char* effective_url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective_url) == CURLE_OK && effective_url)
        exchange.url = effective_url;
    if (code == CURLE_OK && !transfer.head)
        transfer.deliver_head();
    exchange.head = transfer.head;
    if (transfer.handler_failure) {
        exchange.failure = *transfer.handler_failure;
    } else if (code != CURLE_OK) {
        std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
        if (transfer.stall != Transfer::Stall::None) {
            exchange.stalled = true;
            exchange.stall_cause = transfer.stall == Transfer::Stall::Silent ? stall_description(options.stall_limit)
                                                                             : slow_transfer_description(options.minimum_rate);
            detail = exchange.stall_cause;
        } else if (trust.refusal) {
            detail = certificate_problem(*trust.refusal);
        } else if (code == CURLE_UNSUPPORTED_PROTOCOL && stays_secure && !is_https(exchange.url))
            detail = "refused to follow a redirect from https to plain http";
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
