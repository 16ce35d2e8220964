#pragma once

#include <string_view>

namespace quillfrost_hub {

// A header name is an HTTP token: at least one letter, digit or one of "!#$%&'*+-.^_`|~".
bool is_header_name(std::string_view name);

// A header value may hold tab but no other control character and no DEL: a line break or a
// NUL would end the header early and let what follows pass for headers of its own.
bool is_header_value(std::string_view value);

}
