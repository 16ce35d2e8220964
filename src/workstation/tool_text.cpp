#include "workstation/tool_text.hpp"

#include "sys/process.hpp"
#include "workstation/utf8.hpp"

namespace quillfrost_hub::workstation {

std::vector<std::string> trimmed_lines(std::string_view text)
{
    std::vector<std::string> lines;
    while (true) {
        auto end = text.find('\n');
        // The carriage return of a CRLF break is white space, so trimming drops it with the rest.
        lines.push_back(trim_white_space(text.substr(0, end)));
        if (end == std::string_view::npos)
            return lines;
        text.remove_prefix(end + 1);
    }
}

std::optional<std::string> first_line(std::string_view text)
{
    for (auto& line : trimmed_lines(text)) {
        if (!line.empty())
            return std::move(line);
    }
    return std::nullopt;
}

std::optional<std::string> field(std::string_view line, std::string_view label)
{
    auto found = line.find(label);
    if (found == std::string_view::npos)
        return std::nullopt;
    auto value = line.substr(found + label.size());
    value = value.substr(0, value.find(label));
    value = value.substr(0, value.find(','));
    auto trimmed = trim_white_space(value);
    if (trimmed.empty())
        return std::nullopt;
    return first_characters(trimmed, longest_field);
}

std::string combined_output(const Output& output) { return output.standard_output + "\n" + output.standard_error; }

}
