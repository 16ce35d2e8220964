/*
 * Walks once through the text with a Cursor, reading each part at its fixed width and checking its
 * range before going on. The first failure returns at once, so its message names the leftmost
 * wrong part. No value is kept: the caller learns only whether the text is well formed.
 */
#include "sys/text/rfc3339.hpp"

#include <optional>
#include <string>

namespace quillfrost_hub {

namespace {

// A reading position over a borrowed view, which must outlive it. The position moves only when a
// read succeeds and does not pass the end of the text.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {
    }

    // Reads exactly count digits, with no sign or space accepted. The length is tested before any
    // character is read, so "202" as a year reports a premature end, not an invalid character.
    Result<int> digits(size_t count, const char* part)
    {
        if (m_position + count > m_text.size())
            return make_error(std::string("premature end of input while reading the ") + part);
        int value = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = m_text[m_position + i];
            if (c < '0' || c > '9')
                return make_error(std::string("invalid character in the ") + part);
            value = value * 10 + (c - '0');
        }
        m_position += count;
        return value;
    }

    // Accepts any one character out of the given set; what is only the wording for the error.
    Result<void> expect(std::string_view accepted, const char* what)
    {
        if (m_position >= m_text.size())
            return make_error(std::string("premature end of input, expected ") + what);
        if (accepted.find(m_text[m_position]) == std::string_view::npos)
            return make_error(std::string("expected ") + what);
        ++m_position;
        return {};
    }

    // The optional counterpart of expect: a mismatch or the end of the text is no error and leaves
    // the position alone.
    bool take(char c)
    {
        if (m_position < m_text.size() && m_text[m_position] == c) {
            ++m_position;
            return true;
        }
        return false;
    }

    bool at_end() const { return m_position == m_text.size(); }
    std::optional<char> peek() const { return at_end() ? std::nullopt : std::optional<char>(m_text[m_position]); }

private:
    std::string_view m_text;
    size_t m_position { 0 };
};

// The month must already be known to lie in 1 to 12, as it indexes the table.
int days_in_month(int year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // 2024 is a leap year, 1900 is not because it divides by 100, and 2000 is again because it
    // divides by 400.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Both bounds are included.
Result<void> in_range(int value, int low, int high, const char* part)
{
    if (value < low || value > high)
        return make_error(std::string("invalid ") + part + ": " + std::to_string(value));
    return {};
}

}

Result<void> check_rfc3339(std::string_view text)
{
    Cursor cursor(text);
// Both macros return from the enclosing function on an error, which keeps the steps below in the
// order of the text. This one drops the value of a successful result; the other leaves it in a
// named variable for the range check.
#define QUILLFROST_TRY(expression)                                                                                               \
    do {                                                                                                                         \
        auto result_ = (expression);                                                                                             \
        if (!result_)                                                                                                            \
            return result_.error();                                                                                              \
    } while (false)
// `name` is the variable the macro declares, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QUILLFROST_READ(name, expression)                                                                                        \
    auto name = (expression);                                                                                                    \
    if (!name)                                                                                                                   \
        return name.error();
    // NOLINTEND(bugprone-macro-parentheses)

    QUILLFROST_READ(year, cursor.digits(4, "year"));
    QUILLFROST_TRY(cursor.expect("-", "'-' after the year"));
    QUILLFROST_READ(month, cursor.digits(2, "month"));
    QUILLFROST_TRY(in_range(*month, 1, 12, "month"));
    QUILLFROST_TRY(cursor.expect("-", "'-' after the month"));
    QUILLFROST_READ(day, cursor.digits(2, "day"));
    // This has to follow the month's range check, since days_in_month relies on it. For 2026-02-29
    // the limit is 28 and the day is refused.
    QUILLFROST_TRY(in_range(*day, 1, days_in_month(*year, *month), "day"));
    // A lower-case "t" or a space may stand in place of "T".
    QUILLFROST_TRY(cursor.expect("Tt ", "'T' between the date and the time"));
    QUILLFROST_READ(hour, cursor.digits(2, "hour"));
    QUILLFROST_TRY(in_range(*hour, 0, 23, "hour"));
    QUILLFROST_TRY(cursor.expect(":", "':' after the hour"));
    QUILLFROST_READ(minute, cursor.digits(2, "minute"));
    QUILLFROST_TRY(in_range(*minute, 0, 59, "minute"));
    QUILLFROST_TRY(cursor.expect(":", "':' after the minute"));
    QUILLFROST_READ(second, cursor.digits(2, "second"));
    // 60 is a leap second.
    QUILLFROST_TRY(in_range(*second, 0, 60, "second"));
    if (cursor.take('.')) {
        // At least one digit must follow the point, so "21:00:00.Z" is refused.
        QUILLFROST_TRY(cursor.digits(1, "fraction of a second"));
        // Further digits are read one by one, so a fraction of any length passes without
        // overflowing an int.
        while (cursor.peek() && *cursor.peek() >= '0' && *cursor.peek() <= '9')
            QUILLFROST_TRY(cursor.digits(1, "fraction of a second"));
    }
    // Without a "Z" in either case, a signed offset is required; a time with no zone at all fails
    // in expect.
    if (!cursor.take('Z') && !cursor.take('z')) {
        QUILLFROST_TRY(cursor.expect("+-", "a time zone offset ('Z', '+hh:mm' or '-hh:mm')"));
        QUILLFROST_READ(offset_hours, cursor.digits(2, "offset hours"));
        QUILLFROST_TRY(in_range(*offset_hours, 0, 23, "offset hours"));
        QUILLFROST_TRY(cursor.expect(":", "':' in the time zone offset"));
        QUILLFROST_READ(offset_minutes, cursor.digits(2, "offset minutes"));
        QUILLFROST_TRY(in_range(*offset_minutes, 0, 59, "offset minutes"));
    }
    // Catches text after a complete date-time, such as "Zx" or a third offset field.
    if (!cursor.at_end())
        return make_error("trailing input after the time zone offset");
    return {};
#undef QUILLFROST_READ
#undef QUILLFROST_TRY
}

}
