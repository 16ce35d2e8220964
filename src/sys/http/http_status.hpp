#pragma once

#include <string>
#include <string_view>

namespace quillfrost_hub {

// Whether an answer with this status carries what was asked for: any 2xx.
bool is_success_status(int status);

// The status's registered reason phrase, "Not Found" for 404; empty for a status that has none.
std::string_view reason_phrase(int status);

// "404 Not Found", "599 <unknown status code>".
std::string status_with_reason(int status);

}
