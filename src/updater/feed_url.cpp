/*
 * Turns an endpoint template into a request URL by parsing it, filling the placeholders in the
 * parsed text and parsing the result again. Only the version is percent-encoded here; the target,
 * arch and bundle type go in as given.
 */
#include "updater/feed_url.hpp"

#include "updater/release_document.hpp"

namespace quillfrost_hub::updater {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes behind the inserted text, so a value that contains its own placeholder is
    // not expanded again and the loop ends.
    for (auto position = text.find(from); position != std::string::npos; position = text.find(from, position + to.size()))
        text.replace(position, from.size(), to);
}

}

std::string encode_version_for_url(std::string_view version)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // The byte is unsigned so that values from 0x80 up compare as large and shift into the table's
    // range. "+" is 0x2B, so "1.0.0+5" becomes "1.0.0%2B5".
    for (unsigned char byte : version) {
        if (byte < 0x20 || byte >= 0x7F || byte == '+') {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        } else {
            encoded += static_cast<char>(byte);
        }
    }
    return encoded;
}

Result<std::string> build_feed_url(const std::string& endpoint, const FeedPlaceholders& placeholders)
{
    auto parsed = parse_absolute_url(endpoint);
    if (!parsed)
        return parsed.error();
    auto text = std::move(*parsed);
    auto version = encode_version_for_url(placeholders.current_version);
    std::pair<const char*, const std::string*> const replacements[] = {
        { "%7B%7Bcurrent_version%7D%7D", &version },
        { "%7B%7Btarget%7D%7D", &placeholders.target },
        { "%7B%7Barch%7D%7D", &placeholders.arch },
        { "%7B%7Bbundle_type%7D%7D", &placeholders.bundle_type },
        { "{{current_version}}", &version },
        { "{{target}}", &placeholders.target },
        { "{{arch}}", &placeholders.arch },
        { "{{bundle_type}}", &placeholders.bundle_type },
    };
    for (auto const& [placeholder, value] : replacements)
        replace_all(text, placeholder, *value);
    return parse_absolute_url(text);
}

}
