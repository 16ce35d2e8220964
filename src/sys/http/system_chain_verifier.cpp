// Every system but the Mac: OpenSSL reads the system's CA file and decides itself. The Mac's
// verifier is in system_chain_verifier_apple.cpp.
#if !defined(__APPLE__)

#include "sys/http/chain_verifier.hpp"

namespace quillfrost_hub {

ChainVerifier system_chain_verifier()
{
    return {};
}

}

#endif
