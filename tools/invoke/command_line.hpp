#pragma once

#include "sys/result.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub {

struct CommandLine {
    enum class Action { RunCommand, ShowHelp, ShowVersion };
    Action action { Action::RunCommand };
    std::optional<std::string> config_file;
    std::string command;
    std::optional<std::string> arguments; // the ARGS-JSON text, when given
};

// Reads the runner's arguments (without the program name). Options come before the command:
// everything after it is the command's one JSON argument object, so an option placed there is
// refused with a message that says where it belongs.
Result<CommandLine> read_command_line(const std::vector<std::string>& arguments);

}
