#pragma once

#include "sys/result.hpp"

#include <string>
#include <string_view>

namespace quillfrost_hub {

// Standard base64 (A-Z, a-z, 0-9, "+", "/") with canonical "=" padding and nothing else: no
// white space, no line breaks, no leftover bits. Errors name the offending symbol by its byte
// value and offset: "Invalid symbol 10, offset 76.", "Invalid input length.",
// "Invalid last symbol 66, offset 3.", "Invalid padding".
Result<std::string> decode_base64(std::string_view text);

}
