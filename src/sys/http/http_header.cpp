/*
 * Checks header names and values byte by byte, without consulting the locale.
 */
#include "sys/http/http_header.hpp"

#include <algorithm>

namespace quillfrost_hub {

namespace {

bool is_token_symbol(char c)
{
    bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}

bool is_header_name(std::string_view name)
{
    // all_of is true for an empty range, so emptiness needs its own test.
    return !name.empty() && std::ranges::all_of(name, is_token_symbol);
}

bool is_header_value(std::string_view value)
{
    // Were the byte a signed char, 0x80 and above would be negative and refused as below 0x20.
    return std::ranges::none_of(value, [](unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; });
}

}
