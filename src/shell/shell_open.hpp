#pragma once

#include "sys/result.hpp"

#include <string>

namespace quillfrost_hub::shell {

// Only web, mail and telephone addresses may be handed to the system's handler:
// "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+".
bool may_open_with_system_handler(const std::string& address);

// Opens the address with the system's handler (xdg-open here, open on macOS), without waiting.
Result<void> open_with_system_handler(const std::string& address);

}
