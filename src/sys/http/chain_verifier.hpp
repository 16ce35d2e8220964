#pragma once

#include "sys/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub {

// What a verifier other than OpenSSL's own is asked about a server.
struct PresentedChain {
    // DER, the server's own certificate first, then the others in the order it sent them.
    std::vector<std::string> certificates;
    // The name (or address) the server's certificate must be issued to; none when host names
    // are not checked.
    std::optional<std::string> host;
    // DER of the configured extra authorities, trusted beside the system's own.
    std::vector<std::string> extra_anchors;
};

// Accepts the chain, or says why not in the verifier's own words.
using ChainVerifier = std::function<Result<void>(const PresentedChain&)>;

// The operating system's verdict where OpenSSL cannot see what the system trusts: on the Mac,
// the keychain's roots (an administrator's and a management profile's included) live outside
// any file OpenSSL reads, so Security.framework decides. Empty elsewhere, where OpenSSL reads the
// system's CA file itself.
ChainVerifier system_chain_verifier();

}
