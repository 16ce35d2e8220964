#include "shell/navigation_response.hpp"

#include <algorithm>

namespace quillfrost_hub::shell {

namespace {

// HTTP's optional white space: spaces and tabs only.
std::string_view trim_optional_white_space(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_case)
{
    return std::ranges::equal(text, lower_case, [](char given, char expected) {
        return (given >= 'A' && given <= 'Z' ? static_cast<char>(given - 'A' + 'a') : given) == expected;
    });
}

// The disposition asks for a file: its type, before the first parameter, is not `inline`. An
// empty header asks for nothing.
bool asks_for_a_file(std::string_view content_disposition)
{
    if (trim_optional_white_space(content_disposition).empty())
        return false;
    auto const type = trim_optional_white_space(content_disposition.substr(0, content_disposition.find(';')));
    return !equals_ignoring_ascii_case(type, "inline");
}

}

ResponsePolicy navigation_response_policy(const NavigationResponse& response)
{
    if (!response.type_shown)
        return ResponsePolicy::Refuse;
    if (response.content_disposition && asks_for_a_file(*response.content_disposition))
        return ResponsePolicy::Refuse;
    return ResponsePolicy::Show;
}

}
