#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillfrost_hub::workstation {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut off at the end.
bool is_valid_utf8(std::string_view bytes);

// At most the first `count` Unicode scalar values of a UTF-8 text.
std::string first_characters(std::string_view text, size_t count);

}
