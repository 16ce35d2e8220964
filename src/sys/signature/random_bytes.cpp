/*
 * Fills the caller's span through libsodium, and leaves it untouched when the library cannot
 * start.
 */
#include "sys/signature/random_bytes.hpp"

#include "sys/signature/sodium_ready.hpp"

#include <sodium.h>

namespace quillfrost_hub {

Result<void> fill_random_bytes(std::span<uint8_t> bytes)
{
    if (!sodium_ready())
        return make_error("no random bytes: libsodium could not start");
    randombytes_buf(bytes.data(), bytes.size());
    return {};
}

}
