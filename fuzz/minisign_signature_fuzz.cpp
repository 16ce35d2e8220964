// Signature files as they come from the downloads host and the update feed, checked against a
// fixed key over fixed data, so that every branch of the verifier is reachable.

#include "fuzz_input.hpp"
#include "sys/signature/minisign.hpp"

using namespace quillfrost_hub;

namespace {

const minisign::PublicKey& fixed_key()
{
    // The seed corpus's signatures are made with this key (testbed/fuzz-corpus/README.md).
    static const auto key = minisign::parse_public_key("RWQuEHNTigVK9HqbWEDP4iGv2rJE1UF+VuQxslMdBuR+B+w2N8qLuh9R");
    return *key;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto signature = minisign::parse_signature(text);
    if (!signature)
        return 0;
    (void)minisign::verify(fixed_key(), *signature, "fuzz data\n", minisign::LegacySignatures::Accepted);
    (void)minisign::verify(fixed_key(), *signature, "fuzz data\n", minisign::LegacySignatures::Refused);
    return 0;
}
