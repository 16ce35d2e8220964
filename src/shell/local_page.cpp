#include "shell/local_page.hpp"

#include "sys/url.hpp"

#include <algorithm>

namespace quillfrost_hub::shell {

bool is_local_page(const std::string& page_url, const std::string& front_end_url)
{
    auto page = parse_url(page_url);
    if (!page)
        return false;
    if (page->scheme == "loader")
        return true;
    auto front_end = parse_url(front_end_url);
    if (!front_end)
        return false;
    // Ports are compared as written after defaults are dropped by the parser: http://host and
    // http://host:80 are one origin.
    auto effective_port = [](const ParsedUrl& url) {
        if (url.port)
            return *url.port;
        return url.scheme == "https" ? 443 : url.scheme == "http" ? 80 : -1;
    };
    auto lower = [](std::string text) {
        std::transform(
            text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    return page->scheme == front_end->scheme && lower(page->host) == lower(front_end->host)
        && effective_port(*page) == effective_port(*front_end);
}

}
