#pragma once

#include <string>

namespace quillfrost_hub {

inline constexpr const char* runner_name = "quillfrost-hub-invoke";

// The usage lines, printed with every refusal of the command line as well.
std::string usage_text();

// What --help prints: the usage, the options, every command the page may call with the keys of
// its argument object, and the config keys with their types.
std::string help_text();

}
