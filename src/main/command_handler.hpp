#pragma once

#include "app/app_handle.hpp"
#include "shell/shell.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub {

enum class Presence { Required, Optional };

// Reads one string argument of an invocation. A required one must be a string; an optional
// one may be absent or null (not given). Anything else is refused with the shell's argument
// error, which names the key and the command.
Result<std::optional<std::string>> read_string_argument(const shell::Invocation& invocation, const char* key, Presence presence);

// Dispatches one invocation to the nine commands, the updater's page commands and the shell's
// open operation, for the window and the headless runner alike: get_build_id, show_offline and
// open answer on the calling thread, the others run as tasks of their own. Unknown names are
// declined.
shell::Dispatch dispatch_command(const AppHandle& app, const shell::Invocation& invocation);

struct CommandDescription {
    std::string name;
    std::vector<std::string> argument_keys;
};

// Every name dispatch_command accepts, with the argument keys it reads: the nine commands, the
// updater's page commands, then the shell's open operation.
std::vector<CommandDescription> command_descriptions();

}
