/*
 * Checks UTF-8 byte by byte and shortens UTF-8 text without splitting a character. Both functions
 * tell continuation bytes from lead bytes with the same test.
 */
#include "workstation/utf8.hpp"

#include <cstdint>

namespace quillfrost_hub::workstation {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}

bool is_valid_utf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The lead byte's high bits give the length: 110 for 2, 1110 for 3, 11110 for 4. A stray
        // continuation byte gets 0 and is refused.
        size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        // Keeps the payload bits of the lead: E2 82 AC has length 3, mask 0x0F, and builds 0x2,
        // 0x82, then 0x20AC.
        uint32_t code = lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            auto byte = static_cast<unsigned char>(bytes[i + k]);
            if (!is_continuation(byte))
                return false;
            code = (code << 6) | (byte & 0x3F);
        }
        // Indexed by length. C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it
        // is refused as overlong.
        static constexpr uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string first_characters(std::string_view text, size_t count)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i])))
            continue;
        // Cuts at the lead byte of the character after the last one kept, so that one keeps all
        // its continuation bytes.
        if (characters == count)
            return std::string(text.substr(0, i));
        ++characters;
    }
    return std::string(text);
}

}
