/*
 * Classifies bytes by their high bits, as continuation bytes or as leads that give the sequence
 * length, and builds validation, repair and cutting on that. The validator carries a half-read
 * sequence from one feed to the next, and the one-shot check is a single feed through it. The
 * lossy decoder runs that check on one candidate sequence at a time. The two cutting functions
 * look only at byte classes, so they depend on input that was well-formed to begin with.
 */
#include "sys/text/utf8.hpp"

namespace quillfrost_hub {

namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

size_t sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    return (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
}

}

void Utf8Validator::feed(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size() && m_valid; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (m_remaining == 0) {
            if (byte < 0x80)
                continue;
            m_length = sequence_length(byte);
            if (m_length == 0) {
                m_valid = false;
                break;
            }
            // Keeps the payload bits of the lead: for length 3 the mask is 0xFF >> 4 = 0x0F, so
            // 0xE2 leaves 0x2.
            m_code = byte & (0xFF >> (m_length + 1));
            m_remaining = m_length - 1;
            continue;
        }
        if (!is_continuation(byte)) {
            m_valid = false;
            break;
        }
        m_code = (m_code << 6) | (byte & 0x3F);
        if (--m_remaining == 0) {
            // Indexed by sequence length, this rejects overlong forms: C0 80 decodes to 0, below
            // the 0x80 that two bytes must reach.
            static constexpr uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
            m_valid = m_code >= smallest[m_length] && m_code <= 0x10FFFF && !(m_code >= 0xD800 && m_code <= 0xDFFF);
        }
    }
}

bool is_valid_utf8(std::string_view bytes)
{
    Utf8Validator validator;
    validator.feed(bytes);
    return validator.valid();
}

size_t whole_characters_length(std::string_view bytes)
{
    // A sequence is at most four bytes long, so only the last three can belong to one that
    // was cut off.
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (is_continuation(byte))
            continue;
        auto length = sequence_length(byte);
        // For a text ending in E2 82 the lead is found at back = 2 and needs 3 bytes, so both go.
        // A byte that can't lead has length 0 and cuts nothing.
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        // A well-formed sequence starts here when judging it alone finds it whole.
        auto length = sequence_length(static_cast<unsigned char>(bytes[i]));
        if (length > 0 && i + length <= bytes.size() && is_valid_utf8(bytes.substr(i, length))) {
            text.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        text += "\xEF\xBF\xBD";
        // Only one byte is skipped, so a good character after a broken lead survives: E2 41
        // becomes U+FFFD and "A".
        ++i;
    }
    return text;
}

std::string first_characters(std::string_view text, size_t count)
{
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i])))
            continue;
        // Tested at the next character's first byte, so the last counted character keeps its
        // continuation bytes; a count of 0 gives an empty text.
        if (characters == count)
            return std::string(text.substr(0, i));
        ++characters;
    }
    return std::string(text);
}

}
