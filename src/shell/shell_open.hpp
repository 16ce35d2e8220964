#pragma once

#include "sys/result.hpp"

#include <string>

namespace quillfrost_hub::shell {

// Only web, mail and telephone addresses may be handed to the system's handler: "mailto:",
// "tel:", "http://" or "https://", then a letter, digit or underscore, then at least one more
// character. Addresses longer than 8 KiB, and any holding a control character, are refused.
bool may_open_with_system_handler(const std::string& address);

// Opens the address with the system's handler (xdg-open here, open on macOS), without waiting.
Result<void> open_with_system_handler(const std::string& address);

}
