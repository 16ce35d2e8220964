#pragma once

#include <string>
#include <string_view>

namespace quillfrost_hub {

// Whether a request header carries a credential: Authorization, Proxy-Authorization and Cookie,
// whatever the case of their names. libcurl itself drops only the first and the last on a
// redirect; a Proxy-Authorization the page gives would reach whoever the redirect names.
bool is_credential_header(std::string_view name);

// Whether the credentials given for the first URL of a request may go on to the next one a
// redirect leads to: only to the same scheme, host and port. A URL that cannot be read is
// another place.
bool credentials_may_follow(const std::string& first_url, const std::string& next_url);

}
