/*
 * Folds a response's header list into a new list with one entry per name, in order of first
 * appearance; the input stays as it was.
 */
#include "shell/response_header_fields.hpp"

#include <algorithm>
#include <cctype>

namespace quillfrost_hub::shell {

namespace {

bool same_name(const std::string& one, const std::string& other)
{
    // The bytes are compared as unsigned char because std::tolower is undefined for the negative
    // values a plain char may hold.
    return std::ranges::equal(one, other, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

}

HeaderFields response_header_fields(const HeaderFields& headers)
{
    HeaderFields fields;
    for (auto const& [name, value] : headers) {
        if (same_name(name, "Content-Type"))
            continue;
        auto given = std::ranges::find_if(fields, [&](auto const& field) { return same_name(field.first, name); });
        if (given == fields.end())
            fields.emplace_back(name, value);
        else
            given->second += ", " + value;
    }
    return fields;
}

}
