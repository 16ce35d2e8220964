#pragma once

#include "sys/json/json.hpp"

#include <string>
#include <string_view>

namespace quillfrost_hub::loader {

// The start page as compiled in, with its "{{REMOTE_URL}}" and "{{APPS}}" placeholders.
std::string_view start_page_template();

// The template with the remote URL and then the app list filled in. The list is written as
// compact JSON with every "<" as \u003c, so that no text in it can close the script it sits in;
// filling the URL first keeps text inside the list from being taken for a placeholder.
std::string fill_start_page(std::string_view page_template, std::string_view remote_url, const Json& apps);

}
