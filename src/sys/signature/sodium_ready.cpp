/*
 * Runs sodium_init under a once flag and keeps the answer for later calls.
 */
#include "sys/signature/sodium_ready.hpp"

#include <mutex>
#include <sodium.h>

namespace quillfrost_hub {

bool sodium_ready()
{
    static std::once_flag once;
    static bool ready = false;
    // A result of 1 means libsodium was already started, which counts as success.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

}
