/*
 * Proves that a text is one JSON value without building anything from it, then lets a reader walk
 * that text in place. check_json_text runs a Checker, which moves one position through the bytes
 * and returns a view of the value or the first error it meets. JsonCursor keeps its own position
 * over such a view and does not verify the grammar again. Both work on views, so the caller's text
 * must outlive the cursor and whatever views come back. After each true result from next_key, the
 * member's value has to be read or skipped before next_key is called again.
 */
#include "sys/json_text.hpp"

#include <algorithm>
#include <cstdint>

namespace quillfrost_hub {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Gives -1 for anything but a hex digit: Checker turns that into an error, while JsonCursor counts
// it as 0. For 'b' the result is 'b' - 'a' + 10 = 11.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One pass over the text with an explicit stack of open containers, so that depth costs a byte
// of stack each and never a frame of the call stack.
class Checker {
public:
    Checker(std::string_view text, size_t nesting_limit)
        : m_text(text)
        , m_nesting_limit(nesting_limit)
    {
    }

    // The outer loop reads the start of a value, the inner one handles what follows a finished
    // value. In [1,{"a":2}] the '[' is pushed and 1 is read, the comma leads back to the outer
    // loop, '{' is pushed and its key consumed, 2 is read, and the inner loop then pops '}' and
    // ']', leaving end at 11.
    Result<std::string_view> check()
    {
        // The mark is skipped by moving the position, not by shortening the text, so byte offsets
        // in errors still count its three bytes.
        if (m_text.starts_with("\xEF\xBB\xBF"))
            m_position = 3;
        skip_space();
        size_t start = m_position;
        size_t end = 0;
        for (;;) {
            // A value is expected here.
            char c = at(m_position);
            if (c == '{' || c == '[') {
                // Tested before the push: a limit of 2 accepts [[1]] and refuses the third bracket
                // of [[[1]]]. A limit of 0 still lets a lone string, number or literal through.
                if (m_open.size() >= m_nesting_limit)
                    return make_error(json_nesting_error);
                m_open.push_back(c);
                ++m_position;
                skip_space();
                char closing = c == '{' ? '}' : ']';
                // An empty container is already a finished value, so it falls through to the inner
                // loop. Any other one goes back to the top for its first value, where a stray
                // comma as in [,1] is refused.
                if (at(m_position) == closing) {
                    m_open.pop_back();
                    ++m_position;
                } else {
                    if (c == '{') {
                        // The key and colon are consumed before the loop restarts, so the top of
                        // the loop sees only values, whether in an object or an array.
                        auto key = check_key();
                        if (!key)
                            return key.error();
                    }
                    continue;
                }
            } else if (c == '"') {
                auto string = check_string();
                if (!string)
                    return string.error();
            } else if (c == '-' || is_digit(c)) {
                auto number = check_number();
                if (!number)
                    return number.error();
            } else if (!check_literal("true") && !check_literal("false") && !check_literal("null")) {
                return syntax_error("a value");
            }

            // A value has ended: close the containers it ends, or go on to the next member.
            bool next = false;
            while (!next) {
                if (m_open.empty()) {
                    // Taken before the trailing white space is skipped, so that the returned view
                    // stops at the value's last byte.
                    end = m_position;
                    break;
                }
                skip_space();
                char open = m_open.back();
                char closing = open == '{' ? '}' : ']';
                char after = at(m_position);
                if (after == ',') {
                    ++m_position;
                    skip_space();
                    // A closing bracket is not looked for after a comma, which is what refuses
                    // trailing commas: {"a":1,} fails in check_key, and [1,] fails at the top of
                    // the outer loop.
                    if (open == '{') {
                        auto key = check_key();
                        if (!key)
                            return key.error();
                    }
                    next = true;
                } else if (after == closing) {
                    m_open.pop_back();
                    ++m_position;
                } else {
                    return syntax_error(open == '{' ? "',' or '}'" : "',' or ']'");
                }
            }
            // After a comma at least one container is still open, so an empty stack here means
            // that the outermost value has ended.
            if (m_open.empty())
                break;
        }
        skip_space();
        if (m_position != m_text.size())
            return syntax_error("the end of the text");
        return m_text.substr(start, end - start);
    }

private:
    // Reads past the end give '\0', which lets the grammar look ahead without bounds checks. A
    // real zero byte looks the same but matches no rule of the grammar either.
    char at(size_t position) const { return position < m_text.size() ? m_text[position] : '\0'; }
    uint8_t byte_at(size_t position) const { return static_cast<uint8_t>(at(position)); }

    Error syntax_error(const char* expected) const
    {
        // Errors report the current position, so the check functions leave it on the offending
        // item when they fail, for instance on the backslash of an unknown escape.
        if (m_position >= m_text.size())
            return make_error(std::string("syntax error: unexpected end of the text, expected ") + expected);
        return make_error("syntax error at byte " + std::to_string(m_position) + ": expected " + expected);
    }

    void skip_space()
    {
        while (m_position < m_text.size() && is_space(m_text[m_position]))
            ++m_position;
    }

    // A member's key and its colon; the member's value follows.
    Result<void> check_key()
    {
        if (at(m_position) != '"')
            return syntax_error("a string as the member's key");
        auto key = check_string();
        if (!key)
            return key.error();
        skip_space();
        if (at(m_position) != ':')
            return syntax_error("':'");
        ++m_position;
        skip_space();
        return {};
    }

    // The position moves only on a full match, so the three attempts in check() all start at the
    // same byte. Near the end substr yields a shorter piece, which compares unequal.
    bool check_literal(std::string_view word)
    {
        if (m_text.substr(m_position, word.size()) != word)
            return false;
        m_position += word.size();
        return true;
    }

    // Only the form is checked and no value is computed, so 1e999 passes. A leading zero stands
    // alone: for 01 this succeeds after the 0, and check() then refuses the 1 because a separator
    // or the end must follow.
    Result<void> check_number()
    {
        if (at(m_position) == '-')
            ++m_position;
        if (at(m_position) == '0') {
            ++m_position;
        } else if (is_digit(at(m_position))) {
            while (is_digit(at(m_position)))
                ++m_position;
        } else {
            return syntax_error("a digit");
        }
        if (at(m_position) == '.') {
            ++m_position;
            if (!is_digit(at(m_position)))
                return syntax_error("a digit after the decimal point");
            while (is_digit(at(m_position)))
                ++m_position;
        }
        if (at(m_position) == 'e' || at(m_position) == 'E') {
            ++m_position;
            if (at(m_position) == '+' || at(m_position) == '-')
                ++m_position;
            if (!is_digit(at(m_position)))
                return syntax_error("a digit in the exponent");
            while (is_digit(at(m_position)))
                ++m_position;
        }
        return {};
    }

    // Four hex digits after "\u", as a UTF-16 code unit.
    Result<unsigned> check_code_unit()
    {
        unsigned unit = 0;
        for (size_t i = 0; i < 4; ++i) {
            int digit = hex_value(at(m_position + i));
            if (digit < 0)
                return syntax_error("four hexadecimal digits after \\u");
            // Each digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 14, 14 * 16 + 9
            // = 233.
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        m_position += 4;
        return unit;
    }

    // Starts with the position on the backslash and ends just past the escape, which for a
    // surrogate pair is twelve characters long.
    Result<void> check_escape()
    {
        char c = at(m_position + 1);
        if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't') {
            m_position += 2;
            return {};
        }
        if (c != 'u')
            return syntax_error("an escape: one of \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u");
        m_position += 2;
        auto unit = check_code_unit();
        if (!unit)
            return unit.error();
        // A low surrogate is valid only as the second half of a pair, and that half is consumed
        // below together with its high one. Meeting it here means it stands alone.
        if (*unit >= 0xDC00 && *unit <= 0xDFFF)
            return syntax_error("a high surrogate before the low surrogate");
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            if (at(m_position) != '\\' || at(m_position + 1) != 'u')
                return syntax_error("a low surrogate after the high surrogate");
            m_position += 2;
            auto low = check_code_unit();
            if (!low)
                return low.error();
            if (*low < 0xDC00 || *low > 0xDFFF)
                return syntax_error("a low surrogate after the high surrogate");
        }
        return {};
    }

    // One character of two to four bytes, in the well-formed sequences of UTF-8: no overlong
    // form, no encoded surrogate, nothing above U+10FFFF.
    Result<void> check_utf8()
    {
        uint8_t lead = byte_at(m_position);
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        size_t continuation = 0;
        // C0 and C1 could only start overlong forms of ASCII, 80 to BF never start a character,
        // and F5 upwards would exceed U+10FFFF. These all end in the error branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            // After E0 a second byte under A0 would encode something below U+0800, and after ED
            // one above 9F would encode a surrogate.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            // After F0 a second byte under 90 would encode something below U+10000, and after F4
            // one above 8F would pass U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return syntax_error("well-formed UTF-8");
        }
        for (size_t i = 1; i <= continuation; ++i) {
            uint8_t next = byte_at(m_position + i);
            if (m_position + i >= m_text.size() || next < low || next > high)
                return syntax_error("well-formed UTF-8");
            // The narrowed range concerns the second byte alone; later ones may be anything from
            // 80 to BF.
            low = 0x80;
            high = 0xBF;
        }
        m_position += continuation + 1;
        return {};
    }

    // Expects the position on the opening quote and leaves it just past the closing one. Keys and
    // string values both come through here.
    Result<void> check_string()
    {
        ++m_position;
        for (;;) {
            // Most of a feed is plain ASCII: step over it without the cases below.
            while (m_position < m_text.size()) {
                uint8_t c = byte_at(m_position);
                if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                    break;
                ++m_position;
            }
            if (m_position >= m_text.size())
                return syntax_error("'\"' at the end of the string");
            uint8_t c = byte_at(m_position);
            if (c == '"') {
                ++m_position;
                return {};
            }
            Result<void> checked;
            if (c == '\\')
                checked = check_escape();
            else if (c < 0x20)
                return syntax_error("a control character to be escaped");
            else
                checked = check_utf8();
            if (!checked)
                return checked.error();
        }
    }

    std::string_view m_text;
    size_t m_nesting_limit;
    size_t m_position { 0 };
    std::string m_open; // '{' or '[' for each open container, innermost last
};

// Expects a valid code point and does not check it. U+20AC takes the three-byte branch: 0xE0 | 2,
// 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& text, uint32_t code_point)
{
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}

Result<std::string_view> check_json_text(std::string_view text, size_t nesting_limit)
{
    return Checker(text, nesting_limit).check();
}

JsonCursor::JsonCursor(std::string_view checked_text)
    : m_text(checked_text)
{
}

void JsonCursor::skip_space()
{
    // Only a text that was not checked can leave the position past its end.
    m_position = std::min(m_position, m_text.size());
    while (m_position < m_text.size() && is_space(m_text[m_position]))
        ++m_position;
}

// The first byte alone decides the kind, which suffices once the grammar is proved. White space in
// front is skipped for good, but the value stays where it is.
JsonCursor::Kind JsonCursor::peek()
{
    skip_space();
    switch (at(m_position)) {
    case '{':
        return Kind::Object;
    case '[':
        return Kind::Array;
    case '"':
        return Kind::String;
    case 't':
        return Kind::True;
    case 'f':
        return Kind::False;
    case 'n':
        return Kind::Null;
    case '\0':
        // A zero byte inside the text also reads as '\0', so only the position can tell the end.
        if (m_position >= m_text.size())
            return Kind::End;
        return Kind::Number;
    default:
        return Kind::Number;
    }
}

void JsonCursor::skip_string()
{
    ++m_position;
    while (m_position < m_text.size()) {
        char c = m_text[m_position];
        if (c == '"') {
            ++m_position;
            return;
        }
        m_position += c == '\\' ? 2 : 1;
    }
}

void JsonCursor::skip()
{
    auto kind = peek();
    if (kind == Kind::String) {
        skip_string();
    } else if (kind == Kind::Object || kind == Kind::Array) {
        // Only the depth matters: strings are stepped over whole, so a bracket inside one does
        // not count.
        size_t depth = 0;
        while (m_position < m_text.size()) {
            char c = m_text[m_position];
            if (c == '"') {
                skip_string();
                continue;
            }
            ++m_position;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // The first byte seen is the opening bracket that peek() found, so depth is at
                // least 1 before any closing one. For {"a":[1]} it runs 1, 2, 1, 0.
                if (--depth == 0)
                    return;
            }
        }
    } else {
        (void)read_token();
    }
}

// Stops in front of the delimiter and leaves it there, since next_key expects to find the comma or
// brace. The result is a view into the text, not a copy.
std::string_view JsonCursor::read_token()
{
    skip_space();
    size_t start = m_position;
    while (m_position < m_text.size()) {
        char c = m_text[m_position];
        if (c == ',' || c == '}' || c == ']' || c == ':' || is_space(c))
            break;
        ++m_position;
    }
    return m_text.substr(start, m_position - start);
}

std::string JsonCursor::read_string()
{
    skip_space();
    m_position = std::min(m_position + 1, m_text.size());
    size_t start = m_position;
    // The part before the first escape is copied in one go; a string without escapes is complete
    // after this.
    while (m_position < m_text.size() && m_text[m_position] != '"' && m_text[m_position] != '\\')
        ++m_position;
    std::string text(m_text.substr(start, m_position - start));
    while (m_position < m_text.size() && m_text[m_position] != '"') {
        char c = m_text[m_position];
        if (c != '\\') {
            text += c;
            ++m_position;
            continue;
        }
        char escaped = at(m_position + 1);
        m_position += 2;
        switch (escaped) {
        case 'b':
            text += '\b';
            break;
        case 'f':
            text += '\f';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 't':
            text += '\t';
            break;
        case 'u': {
            auto code_unit = [this] {
                uint32_t unit = 0;
                for (size_t i = 0; i < 4; ++i)
                    unit = unit * 16 + static_cast<uint32_t>(std::max(hex_value(at(m_position + i)), 0));
                m_position += 4;
                return unit;
            };
            uint32_t code_point = code_unit();
            if (code_point >= 0xD800 && code_point <= 0xDBFF && at(m_position) == '\\' && at(m_position + 1) == 'u') {
                m_position += 2;
                uint32_t low = code_unit();
                // Each half carries ten bits above the 0x10000 base. D83D and DE00 give 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600.
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(text, code_point);
            break;
        }
        default:
            // The quote, the backslash and the slash stand for themselves.
            text += escaped;
            break;
        }
    }
    ++m_position;
    return text;
}

// Steps over one byte without looking at it, so call it only when peek() gives Kind::Object.
void JsonCursor::enter_object()
{
    skip_space();
    ++m_position;
}

// The comma is consumed here and not by the value readers, so first and later members take the
// same path. On false the closing brace has been consumed and key keeps its old content.
bool JsonCursor::next_key(std::string& key)
{
    skip_space();
    if (at(m_position) == ',') {
        ++m_position;
        skip_space();
    }
    if (at(m_position) != '"') {
        // The closing brace, or the end of a text that was not checked.
        if (m_position < m_text.size())
            ++m_position;
        return false;
    }
    key = read_string();
    skip_space();
    if (at(m_position) == ':')
        ++m_position;
    return true;
}

}
