/*
 * Splits URLs into their parts through libcurl's URL API and encodes form data by hand. Parsing
 * loads the text into one CURLU handle, which normalises it, and then reads each part back as an
 * owned string. A parse failure comes back as an error, except in the scheme lookup, which turns
 * it into an empty string.
 */
#include "sys/url.hpp"

#include <curl/curl.h>
#include <memory>

namespace quillfrost_hub {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr)
        return std::nullopt;
    // libcurl allocates the part for the caller, so it is copied before being freed.
    std::string text(value);
    curl_free(value);
    return text;
}

}

std::string ParsedUrl::origin() const
{
    auto text = scheme + "://" + host;
    if (port)
        text += ":" + std::to_string(*port);
    return text;
}

Result<ParsedUrl> parse_url(const std::string& text)
{
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle)
        return make_error("out of memory");
    // Any scheme is an URL here ("loader://index" as much as "https://…"); nothing is guessed.
    auto code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK)
        return make_error(curl_url_strerror(code));
    ParsedUrl url;
    url.text = url_part(handle.get(), CURLUPART_URL).value_or(text);
    url.scheme = url_part(handle.get(), CURLUPART_SCHEME).value_or("");
    url.host = url_part(handle.get(), CURLUPART_HOST).value_or("");
    if (auto port = url_part(handle.get(), CURLUPART_PORT))
        url.port = std::stoi(*port);
    url.path = url_part(handle.get(), CURLUPART_PATH).value_or("/");
    // A missing query and an empty one both end up as an empty string, so callers can't tell them
    // apart.
    url.query = url_part(handle.get(), CURLUPART_QUERY).value_or("");
    return url;
}

std::string url_scheme(const std::string& text)
{
    auto url = parse_url(text);
    return url ? url->scheme : std::string();
}

std::string form_urlencode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Three output bytes per input byte is the worst case, so the string never grows again in the
    // loop.
    encoded.reserve(text.size() * 3);
    for (unsigned char byte : text) {
        bool alphanumeric = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            encoded += static_cast<char>(byte);
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            // High half first, then low: '/' is 0x2F and becomes "%2F".
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string form_urlencoded_pair(std::string_view name, std::string_view value)
{
    // Both sides are encoded before joining, so a '=' or '&' inside them can't pass for a
    // separator: the value "a=b" becomes "a%3Db".
    return form_urlencode(name) + "=" + form_urlencode(value);
}

}
