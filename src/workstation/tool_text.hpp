#pragma once

#include "sys/text/text.hpp"
#include "workstation/tool_runner.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillfrost_hub::workstation {

// The longest text a probe keeps from one field of a tool's output, in characters.
constexpr size_t longest_field = 200;

// The first line that is not blank once trimmed of white space, trimmed.
std::optional<std::string> first_line(std::string_view text);

// The value after `label` in a line: up to the label's next occurrence, cut at the first
// comma, trimmed, at most 200 characters; absent when the label is missing or the value empty.
std::optional<std::string> field(std::string_view line, std::string_view label);

// Standard output, a line feed, then standard error: the tools print some of their messages
// on standard error, so phrases are looked for in both.
std::string combined_output(const Output& output);

}
