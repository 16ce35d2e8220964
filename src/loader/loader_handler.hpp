#pragma once

#include "commands/app_handle.hpp"
#include "shell/shell.hpp"

#include <string>

namespace quillfrost_hub::loader {

// Answers one request of the `loader` scheme from its path.
shell::SchemeResponse respond(const AppHandle& app, const std::string& path);

}
