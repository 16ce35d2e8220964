#pragma once

#include "sys/result.hpp"

#include <cstdint>
#include <span>

namespace quillfrost_hub {

// Fills the bytes from the system's secure random source, for secrets and identifiers. Taken
// through libsodium, which reads the kernel's source the same way on Linux and on macOS and
// neither blocks nor runs short once started. An error only when libsodium cannot start.
Result<void> fill_random_bytes(std::span<uint8_t> bytes);

}
