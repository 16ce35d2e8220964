/*
 * Strips white space from both ends of UTF-8 text by matching the byte sequences of whole
 * characters. The view form does the work and needs its argument kept alive; the string form
 * returns a copy of its own.
 */
#include "sys/text/text.hpp"

namespace quillfrost_hub {

std::string trim_white_space(std::string_view text)
{
    return std::string(trim_white_space_view(text));
}

std::string_view trim_white_space_view(std::string_view text)
{
    // Unicode White_Space: the ASCII ones, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028,
    // U+2029, U+202F, U+205F, U+3000.
    auto white_at_start = [](std::string_view s) -> size_t {
        if (s.empty())
            return 0;
        auto c = static_cast<unsigned char>(s[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            return 1;
        if (s.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xA0))
            return 2;
        if (s.size() >= 3) {
            auto b = static_cast<unsigned char>(s[1]), d = static_cast<unsigned char>(s[2]);
            if (c == 0xE1 && b == 0x9A && d == 0x80)
                return 3;
            if (c == 0xE2 && b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF))
                return 3;
            if (c == 0xE2 && b == 0x81 && d == 0x9F)
                return 3;
            if (c == 0xE3 && b == 0x80 && d == 0x80)
                return 3;
        }
        return 0;
    };
    // Tries the last one, two and three bytes, and accepts a tail only if one white space
    // character fills it exactly. For text ending in C2 A0, the single byte A0 matches nothing and
    // the pair matches with length 2.
    auto white_at_end = [&](std::string_view s) -> size_t {
        for (size_t length = 1; length <= 3 && length <= s.size(); ++length) {
            auto tail = s.substr(s.size() - length);
            if (white_at_start(tail) == length)
                return length;
        }
        return 0;
    };
    while (auto n = white_at_start(text))
        text.remove_prefix(n);
    // Text of white space alone is already empty here, and both helpers return 0 for that, which
    // ends the loops.
    while (auto n = white_at_end(text))
        text.remove_suffix(n);
    return text;
}

}
