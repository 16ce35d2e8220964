/*
 * Reads, normalises and resolves URLs through libcurl's URL parser, and encodes form data by hand.
 * Each URL function starts with read_url, which gives an owned handle or the parser's reason for
 * refusing, and then takes the parts it needs with url_part. No state outlives a call.
 */
#include "sys/http/url.hpp"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <memory>

namespace quillfrost_hub {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// Copies the part out and frees curl's own string. A part the URL lacks and a failed read both
// come back as nullopt.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

std::optional<int> port_number(CURLU* handle, unsigned flags)
{
    auto port = url_part(handle, CURLUPART_PORT, flags);
    if (!port)
        return std::nullopt;
    return std::stoi(*port);
}

std::string lower_case(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which bytes above 0x7F would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

Result<UrlHandle> read_url(const std::string& text)
{
    UrlHandle handle(curl_url());
    if (!handle)
        return make_error("out of memory");
    // Any scheme is an URL here ("loader://index" as much as "https://…"); nothing is guessed.
    auto code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK)
        return make_error(curl_url_strerror(code));
    return handle;
}

}

Result<ParsedUrl> parse_url(const std::string& text)
{
    auto handle = read_url(text);
    if (!handle)
        return handle.error();
    ParsedUrl url;
    url.text = url_part(handle->get(), CURLUPART_URL).value_or(text);
    url.scheme = url_part(handle->get(), CURLUPART_SCHEME).value_or("");
    url.host = lower_case(url_part(handle->get(), CURLUPART_HOST).value_or(""));
    url.port = port_number(handle->get(), CURLU_NO_DEFAULT_PORT);
    url.effective_port = port_number(handle->get(), CURLU_DEFAULT_PORT);
    return url;
}

Result<std::string> normalise_url(const std::string& text)
{
    auto handle = read_url(text);
    if (!handle)
        return handle.error();
    return url_part(handle->get(), CURLUPART_URL).value_or(text);
}

Result<void> check_url(const std::string& text)
{
    auto handle = read_url(text);
    if (!handle)
        return handle.error();
    return {};
}

Result<std::string> resolve_url(const std::string& base, const std::string& reference)
{
    auto handle = read_url(base);
    if (!handle)
        return handle.error();
    auto code = curl_url_set(handle->get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
    if (code != CURLUE_OK)
        return make_error(curl_url_strerror(code));
    auto resolved = url_part(handle->get(), CURLUPART_URL);
    if (!resolved)
        return make_error("out of memory");
    return *resolved;
}

std::string url_scheme(const std::string& text)
{
    auto handle = read_url(text);
    return handle ? url_part(handle->get(), CURLUPART_SCHEME).value_or("") : std::string();
}

std::string form_urlencode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Three characters per byte is the worst case, so the string never grows while it is filled.
    encoded.reserve(text.size() * 3);
    // Read as unsigned so that the shift below stays within 0 to 15: byte 0xE9 becomes "%E9".
    for (unsigned char byte : text) {
        bool alphanumeric = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            encoded += static_cast<char>(byte);
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

// An "=" or "&" within either side is escaped, so the joining "=" is the only bare one: "a=b" and
// "c d" give "a%3Db=c+d".
std::string form_urlencoded_pair(std::string_view name, std::string_view value)
{
    return form_urlencode(name) + "=" + form_urlencode(value);
}

}
