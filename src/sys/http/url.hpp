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
    std::string host; // lower case: host names are compared without regard to case
    // As a page's location gives it: only when written, and not when it is the scheme's default.
    std::optional<int> port;
    // The port a connection goes to: the written one, or the scheme's default where the scheme
    // has one. Two URLs are of one origin when scheme, host and this are equal.
    std::optional<int> effective_port;
};

Result<ParsedUrl> parse_url(const std::string& text);

// The normalised serialisation alone (ParsedUrl::text).
Result<std::string> normalise_url(const std::string& text);

// Whether the text reads as an URL, with the parser's reason when it does not; nothing is built
// from it, for a caller that checks many URLs and uses few.
Result<void> check_url(const std::string& text);

// A reference (a redirect's Location) read against the URL it came from, as curl reads it.
Result<std::string> resolve_url(const std::string& base, const std::string& reference);

// The scheme of an absolute URL, lower case; empty when the text is not one.
std::string url_scheme(const std::string& text);

// The application/x-www-form-urlencoded byte serializer of the WHATWG URL standard:
// space as "+", ASCII alphanumerics and "*-._" as they are, every other byte as %XX.
std::string form_urlencode(std::string_view text);

// "name=value" with both sides form-urlencoded.
std::string form_urlencoded_pair(std::string_view name, std::string_view value);

}
