#pragma once

#include "sys/result.hpp"

#include <string_view>

namespace quillfrost_hub {

// Checks an RFC 3339 date-time, "2026-06-17T21:00:00Z" or with a fraction and a numeric offset.
// The error names the first part that is wrong ("invalid month: 13").
Result<void> check_rfc3339(std::string_view text);

}
