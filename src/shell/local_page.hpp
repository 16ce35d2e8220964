#pragma once

#include <string>

namespace quillfrost_hub::shell {

// A page the hub trusts with its commands: a `loader` page, a page of the configured front
// end's origin, or a page of the shell's own origin. Decided on the URL of the main frame.
bool is_local_page(const std::string& page_url, const std::string& front_end_url);

}
