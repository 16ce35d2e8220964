// Endpoint templates from configuration filled with the running version.

#include "fuzz_input.hpp"
#include "updater/feed_url.hpp"

#include <cstdlib>

using namespace quillfrost_hub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::FuzzInput input(data, size);
    // The template ends at the first NUL byte and the version takes what follows, so input without
    // a NUL gives an empty version.
    auto endpoint = input.piece();
    auto version = input.rest();
    auto encoded = updater::encode_version_for_url(version);
    // A literal plus must not survive encoding, since form-style query decoding turns it into a
    // space.
    for (unsigned char c : encoded) {
        if (c < 0x20 || c >= 0x7F || c == '+')
            std::abort();
    }
    (void)updater::build_feed_url(endpoint, { encoded, "darwin", "x86_64", "app" });
    return 0;
}
