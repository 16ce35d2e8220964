/*
 * Decodes in two passes: the first measures the run of symbols and the padding and settles every
 * error about shape, the second turns symbols into bytes. The offsets in errors therefore count
 * from the start of the text.
 */
#include "sys/text/base64.hpp"

#include <array>

namespace quillfrost_hub {

namespace {

constexpr int not_a_symbol = -1;

// Built at compile time and indexed by byte value, so a lookup needs no range check once the
// character is cast to unsigned.
constexpr std::array<int, 256> symbol_values()
{
    std::array<int, 256> values {};
    values.fill(not_a_symbol);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return values;
}

constexpr auto values = symbol_values();

std::string symbol_error(const char* kind, unsigned char byte, size_t offset)
{
    return std::string(kind) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}

Result<std::string> decode_base64(std::string_view text)
{
    size_t symbols = 0;
    while (symbols < text.size() && values[static_cast<unsigned char>(text[symbols])] != not_a_symbol)
        ++symbols;
    size_t padding = 0;
    while (symbols + padding < text.size() && text[symbols + padding] == '=')
        ++padding;
    auto end = symbols + padding;
    if (end < text.size()) {
        // Padding followed by more text: the first "=" is the misplaced symbol.
        auto offset = padding > 0 ? symbols : end;
        return make_error(symbol_error("Invalid symbol", static_cast<unsigned char>(text[offset]), offset));
    }
    // A single symbol left over carries 6 bits, too few for a byte.
    if (symbols % 4 == 1)
        return make_error("Invalid input length.");
    // Two symbols in the last group need 2 "="; a full group gives (4 - 0) % 4, hence none.
    if (padding != (4 - symbols % 4) % 4)
        return make_error("Invalid padding");

    std::string decoded;
    decoded.reserve(symbols / 4 * 3 + 2);
    uint32_t accumulator = 0;
    int bits = 0;
    for (size_t i = 0; i < symbols; ++i) {
        accumulator = (accumulator << 6) | static_cast<uint32_t>(values[static_cast<unsigned char>(text[i])]);
        bits += 6;
        // In "QUI=", Q is 16 and U is 20: the 12 bits hold 1044, and 1044 >> 4 is 65, "A". The 4
        // bits left wait for the next symbol. Older bits that shift out at the top have already
        // been written.
        if (bits >= 8) {
            bits -= 8;
            decoded += static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    // The last symbol's unused low bits must be zero, or two texts would decode to the same bytes.
    if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0) {
        auto offset = symbols - 1;
        return make_error(symbol_error("Invalid last symbol", static_cast<unsigned char>(text[offset]), offset));
    }
    return decoded;
}

}
