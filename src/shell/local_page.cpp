/*
 * Compares the parsed page URL with the front end's by scheme, host and effective port, after
 * letting `loader` pages through; a page URL that does not parse is not local.
 */
#include "shell/local_page.hpp"

#include "sys/http/url.hpp"

namespace quillfrost_hub::shell {

bool is_local_page(const std::string& page_url, const std::string& front_end_url)
{
    auto page = parse_url(page_url);
    if (!page)
        return false;
    if (page->scheme == "loader")
        return true;
    // Parsed only now, so an unusable front-end URL still leaves `loader` pages local.
    auto front_end = parse_url(front_end_url);
    if (!front_end)
        return false;
    return page->scheme == front_end->scheme && page->host == front_end->host
        && page->effective_port == front_end->effective_port;
}

}
