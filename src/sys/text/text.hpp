#pragma once

#include <string>
#include <string_view>

namespace quillfrost_hub {

// Leading and trailing ASCII and Unicode white space removed.
std::string trim_white_space(std::string_view text);

// The same, as a view into the text, for callers that keep only a part of it.
std::string_view trim_white_space_view(std::string_view text);

// Hands each line of the text, trimmed of white space, to `visit` until it returns false. The
// lines are views into the text: a text of millions of lines costs no copy of them.
template <typename Visit> void for_each_trimmed_line(std::string_view text, Visit visit)
{
    while (true) {
        auto end = text.find('\n');
        // The carriage return of a CRLF break is white space, so trimming drops it with the rest.
        if (!visit(trim_white_space_view(text.substr(0, end))) || end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

}
