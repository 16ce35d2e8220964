// Base64 text as it comes from configuration and signatures.

#include "sys/text/base64.hpp"

#include <cstdlib>

using namespace quillfrost_hub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = decode_base64(text);
    // Canonical base64 only: four symbols for every three bytes, padded.
    if (decoded
        && (text.size() % 4 != 0
            || decoded->size()
                != text.size() / 4 * 3
                    - (text.ends_with("==")       ? 2
                            : text.ends_with("=") ? 1
                                                  : 0)))
        std::abort();
    return 0;
}
