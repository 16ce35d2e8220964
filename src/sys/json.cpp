#include "sys/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillfrost_hub {

std::string to_compact_json(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string format_double(double value)
{
    if (!std::isfinite(value))
        return "null";
    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form, e.g. "2.5e-05".
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)error;
    std::string scientific(buffer, end);
    std::string sign;
    if (scientific.front() == '-') {
        sign = "-";
        scientific.erase(0, 1);
    }
    auto e_at = scientific.find('e');
    int exponent = std::atoi(scientific.c_str() + e_at + 1);
    std::string digits;
    for (size_t i = 0; i < e_at; ++i)
        if (scientific[i] != '.')
            digits += scientific[i];

    auto digits_with_point = [&](size_t integer_digits) {
        std::string text = digits.substr(0, integer_digits);
        text += '.';
        text += digits.size() > integer_digits ? digits.substr(integer_digits) : "0";
        return text;
    };

    if (exponent >= 0 && exponent < 16) {
        auto integer_digits = static_cast<size_t>(exponent) + 1;
        if (digits.size() < integer_digits)
            digits.append(integer_digits - digits.size(), '0');
        return sign + digits_with_point(integer_digits);
    }
    if (exponent < 0 && exponent >= -4)
        return sign + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    return sign + digits_with_point(1) + "e" + std::to_string(exponent);
}

}
