#pragma once

#include "sys/http/chain_verifier.hpp"
#include "sys/http/download_buffer.hpp"
#include "sys/http/http_status.hpp"
#include "sys/http/rate_watch.hpp"
#include "sys/http/system_proxies.hpp"
#include "sys/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillfrost_hub {

inline constexpr std::chrono::milliseconds default_stall_limit = std::chrono::seconds(30);

struct HttpClientOptions {
    // PEM certificates trusted in addition to the system trust store.
    std::optional<std::filesystem::path> extra_ca_file;
    // Decides on every server's certificate chain in place of OpenSSL. Empty: the system's
    // verifier where the system has one that OpenSSL cannot see (system_chain_verifier), else
    // OpenSSL against the system's CA file and the extra one.
    ChainVerifier chain_verifier;
    bool accept_invalid_certificates { false };
    bool accept_invalid_hostnames { false };
    // Sent as User-Agent when not empty; no User-Agent header otherwise.
    std::string user_agent;
    long max_redirects { 10 };
    // A request that began over https is only ever redirected to https: a hop to plain http
    // would hand the rest of the exchange, and whatever it returns, to anyone on the path.
    // Only a configuration that allows insecure transport lets such a redirect through.
    bool allow_insecure_redirects { false };
    // The whole request, connection to last body byte; none means no limit.
    std::optional<std::chrono::milliseconds> timeout;
    // A request that receives no byte for this long fails, however long it has run in all:
    // a server that holds a connection open without sending must not hold the caller for ever.
    std::chrono::milliseconds stall_limit { default_stall_limit };
    // A request that keeps receiving, but more slowly than this, fails as well: a trickle is
    // not a transfer, and there is still no limit on the whole for one that keeps its pace.
    MinimumRate minimum_rate {};
    // A proxy URL ("http://host:port", "socks5://…") for every request, over any other rule; ""
    // for none at all.
    std::optional<std::string> proxy;
    // Where no proxy is given, the system's proxy settings are asked for each URL a request
    // goes to, redirects included. Empty: system_proxies(), the Mac's; where that is empty too,
    // libcurl's environment rules (http_proxy, https_proxy, no_proxy) apply.
    SystemProxies system_proxies;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

// The final response's status line and length, known before its first body byte.
struct HttpResponseHead {
    int status { 0 };
    std::optional<uint64_t> content_length; // absent when the response announces none
    std::string effective_url; // the URL after every redirect
};

// What one request came to. A failure with no head failed before any response arrived
// (connection, TLS, too many redirects); a failure with a head broke off during the body.
struct HttpExchange {
    std::optional<HttpResponseHead> head;
    std::optional<std::string> failure;
    std::string url; // the URL asked for, or the last one reached: for error texts
    // The failure is the transfer's having stopped moving: no byte arrived for the stall limit,
    // or the bytes came more slowly than the minimum rate. `stall_cause` says which, in words.
    bool stalled { false };
    std::string stall_cause;

    bool succeeded() const { return head && !failure; }
    bool failed_before_response() const { return failure && !head; }
    bool body_interrupted() const { return failure && head; }
};

struct HttpBufferedExchange {
    HttpExchange exchange;
    std::string body; // what arrived, even when the body broke off
    // The body went past the ceiling: `body` holds its beginning, the rest was not read, and
    // the exchange counts as complete.
    bool cut_at_ceiling { false };
};

struct HttpStreamHandlers {
    // Called once with the final response's head, before any chunk. An error stops the
    // transfer there and becomes the exchange's failure: a head can already say enough.
    std::function<Result<void>(const HttpResponseHead&)> on_head;
    // Called once per delivered chunk of the body: everything that arrived within one step of
    // the transfer, never held back to wait for more. An error stops the transfer and becomes
    // the exchange's failure.
    std::function<Result<void>(std::string_view chunk)> on_chunk;
};

// A blocking HTTP(S) client for one task: credential headers (is_credential_header) are dropped
// once a redirect leads to another scheme, host or port, and connections are reused across its
// requests. Not for use from two threads at once.
class HttpClient {
public:
    static Result<HttpClient> build(const HttpClientOptions& options);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // A GET request with added headers. A header that HTTP does not allow (a name that is not a
    // token, a value holding a line break or another control character) is refused before
    // anything is sent: a line break would smuggle extra headers into the request.
    HttpExchange get(const std::string& url, const std::vector<HttpHeader>& headers, const HttpStreamHandlers& handlers);
    // The body in memory, up to the ceiling (a text's few mebibytes unless given).
    HttpBufferedExchange get_buffered(
        const std::string& url, const std::vector<HttpHeader>& headers, uint64_t ceiling = text_body_ceiling);

private:
    struct State;
    explicit HttpClient(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Why a stalled request failed: "no data arrived for 30 seconds".
std::string stall_description(std::chrono::milliseconds stall_limit);

// Why a request that kept too slow a pace failed: "the transfer was slower than 1 KiB/s for 60 seconds".
std::string slow_transfer_description(const MinimumRate& minimum_rate);

}
