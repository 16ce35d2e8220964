#pragma once

#include "sys/result.hpp"

#include <string>
#include <string_view>

namespace quillfrost_hub::updater {

struct FeedPlaceholders {
    std::string current_version; // canonical text, encoded here
    std::string target;
    std::string arch;
    std::string bundle_type;
};

// Control characters, DEL, "+" and every byte of 128 or more as "%XX", so that build metadata
// ("1.0.0+5") survives servers that read "+" in a path as a space.
std::string encode_version_for_url(std::string_view version);

// Fills the placeholders of an endpoint template, in their percent-encoded forms first (a URL
// parser writes "{" as %7B) and then as written, and parses the result. Fails with the URL
// parser's message.
Result<std::string> build_feed_url(const std::string& endpoint, const FeedPlaceholders& placeholders);

}
