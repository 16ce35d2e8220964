#include "workstation/tool_text.hpp"

#include "sys/text/utf8.hpp"

#include <algorithm>

namespace quillfrost_hub::workstation {

std::optional<std::string> first_line(std::string_view text)
{
    std::optional<std::string> found;
    for_each_trimmed_line(text, [&](std::string_view line) {
        if (line.empty())
            return true;
        found = std::string(line);
        return false;
    });
    return found;
}

std::optional<std::string> field(std::string_view line, std::string_view label)
{
    auto found = line.find(label);
    if (found == std::string_view::npos)
        return std::nullopt;
    auto rest = line.substr(found + label.size());
    auto comma = rest.find(',');
    // An occurrence of the label that starts before the comma ends at most label.size() - 1
    // bytes past it, so a long line is not searched to its end.
    auto searched = comma == std::string_view::npos ? rest : rest.substr(0, comma + label.size() - 1);
    auto value = rest.substr(0, std::min(comma, searched.find(label)));
    auto trimmed = trim_white_space_view(value);
    if (trimmed.empty())
        return std::nullopt;
    return first_characters(trimmed, longest_field);
}

std::string combined_output(const Output& output)
{
    return output.standard_output + "\n" + output.standard_error;
}

}
