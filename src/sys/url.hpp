#pragma once

#include "sys/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillfrost_hub {

// An absolute URL as a URL parser reads it.
struct ParsedUrl {
    std::string text; // the normalised serialisation
    std::string scheme; // lower case
    std::string host;
    std::optional<int> port; // only when written explicitly
    std::string path;
    std::string query;

    // "scheme://host[:port]", the unit that decides whether two pages are the same site.
    std::string origin() const;
};

Result<ParsedUrl> parse_url(const std::string& text);

// The scheme of an absolute URL, lower case; empty when the text is not one.
std::string url_scheme(const std::string& text);

// The application/x-www-form-urlencoded byte serializer of the WHATWG URL standard:
// space as "+", ASCII alphanumerics and "*-._" as they are, every other byte as %XX.
std::string form_urlencode(std::string_view text);

// "name=value" with both sides form-urlencoded.
std::string form_urlencoded_pair(std::string_view name, std::string_view value);

}
