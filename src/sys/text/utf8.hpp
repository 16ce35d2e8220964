#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillfrost_hub {

// Judges a stream of bytes as UTF-8 piece by piece, so that bytes that are not kept can still
// be judged: a sequence may be split across pieces.
class Utf8Validator {
public:
    void feed(std::string_view bytes);

    // Well-formed and not cut off inside a sequence.
    bool valid() const { return m_valid && m_remaining == 0; }

private:
    bool m_valid { true };
    size_t m_length { 0 };
    size_t m_remaining { 0 };
    uint32_t m_code { 0 };
};

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut off at the end.
bool is_valid_utf8(std::string_view bytes);

// The length of the longest prefix of well-formed UTF-8 that does not end inside a sequence,
// for a text that was valid before it was cut at an arbitrary byte.
size_t whole_characters_length(std::string_view bytes);

// Bytes decoded as UTF-8 with each byte that starts no well-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// At most the first `count` Unicode scalar values of a UTF-8 text.
std::string first_characters(std::string_view text, size_t count);

}
