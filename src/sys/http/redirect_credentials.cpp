/*
 * Compares header names and parsed URLs to decide which credentials a redirected request may keep.
 */
#include "sys/http/redirect_credentials.hpp"

#include "sys/http/url.hpp"

#include <strings.h>

namespace quillfrost_hub {

bool is_credential_header(std::string_view name)
{
    for (std::string_view credential : { "Authorization", "Proxy-Authorization", "Cookie" }) {
        // Without the size test, "Cook" would match "Cookie".
        if (name.size() == credential.size() && strncasecmp(name.data(), credential.data(), name.size()) == 0)
            return true;
    }
    return false;
}

bool credentials_may_follow(const std::string& first_url, const std::string& next_url)
{
    auto first = parse_url(first_url);
    auto next = parse_url(next_url);
    // Two URLs without a host would otherwise compare as the same place.
    if (!first || !next || first->host.empty())
        return false;
    return first->scheme == next->scheme && first->host == next->host && first->effective_port == next->effective_port;
}

}
