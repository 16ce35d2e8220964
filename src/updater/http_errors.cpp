/*
 * Words the updater's HTTP failures and prepares the client and headers that the feed check and
 * the package download both use. The two messages made from an exchange end with the cause of a
 * stall if there was one; the decoding message needs only the URL.
 */
#include "updater/http_errors.hpp"

#include "updater/hub_updater.hpp"

#include <algorithm>
#include <strings.h>

namespace quillfrost_hub::updater {

namespace {

// A server that went silent, or slowed to a trickle, is named as the cause: the bare kind would read like a network fault.
std::string cause(const HttpExchange& exchange)
{
    return exchange.stalled ? ": " + exchange.stall_cause : "";
}

}

std::string request_error(const HttpExchange& exchange)
{
    return "error sending request for url (" + exchange.url + ")" + cause(exchange);
}

std::string body_error(const HttpExchange& exchange)
{
    return "error reading response body for url (" + exchange.url + ")" + cause(exchange);
}

std::string decoding_error(const std::string& url)
{
    return "error decoding response body for url (" + url + ")";
}

// The feed check and the download each build their own client here, which keeps both under the
// same TLS, redirect, timeout and proxy settings.
Result<HttpClient> updater_http_client(const HubUpdater& hub_updater)
{
    HttpClientOptions options;
    options.extra_ca_file = hub_updater.extra_ca_file;
    options.accept_invalid_certificates = hub_updater.accept_invalid_certificates;
    options.accept_invalid_hostnames = hub_updater.accept_invalid_hostnames;
    options.allow_insecure_redirects = hub_updater.insecure_transport;
    options.user_agent = updater_user_agent();
    options.timeout = hub_updater.timeout;
    options.proxy = hub_updater.proxy;
    return HttpClient::build(options);
}

std::vector<HttpHeader> request_headers(const HubUpdater& hub_updater, const char* accept)
{
    std::vector<HttpHeader> headers;
    for (auto const& [name, value] : hub_updater.headers)
        headers.push_back({ name, value });
    // An "accept" in any letter case among the updater's headers wins over the request's own
    // value; adding both would send two Accept headers.
    bool has_accept = std::any_of(
        headers.begin(), headers.end(), [](const HttpHeader& header) { return strcasecmp(header.name.c_str(), "Accept") == 0; });
    if (!has_accept)
        headers.push_back({ "Accept", accept });
    return headers;
}

}
