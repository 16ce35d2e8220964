#pragma once

#include "sys/http/http_client.hpp"

#include <string>

namespace quillfrost_hub::updater {

// The updater's HTTP failures read "{kind} for url ({url})".
std::string request_error(const HttpExchange& exchange); // nothing came back
std::string body_error(const HttpExchange& exchange); // the body broke off
std::string decoding_error(const std::string& url); // the body is not what was asked for

// An HTTP client with the updater's User-Agent, TLS trust and limits.
struct HubUpdater;
Result<HttpClient> updater_http_client(const HubUpdater& hub_updater);

// The updater's headers followed by the request's own Accept.
std::vector<HttpHeader> request_headers(const HubUpdater& hub_updater, const char* accept);

}
