#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct x509_st;
struct x509_store_ctx_st;

namespace quillfrost_hub {

// The certificates a server presented during a handshake, as DER: its own first, then the
// rest in the order it sent them. Empty when the context holds none.
std::vector<std::string> presented_certificates(x509_store_ctx_st* context);

// One certificate as DER; empty when it cannot be written.
std::string certificate_der(x509_st* certificate);

enum class HostCheck { Checked, Skipped };

// The name a server's certificate must be issued to. The name the connection gave in its TLS
// greeting comes first: it is the host of that very connection (a proxy's, for the
// connection to the proxy). curl gives none for an address, so then the host of the URL being
// fetched is the one; an IPv6 address without its brackets. Empty when the URL has no host;
// none when host names are not checked.
std::optional<std::string> host_to_verify(std::optional<std::string_view> server_name, const std::string& url, HostCheck check);

// How a refused certificate fails a request: in the words curl uses for OpenSSL's own
// refusals, so that every certificate failure reads alike whichever verifier refused.
std::string certificate_problem(std::string_view reason);

}
