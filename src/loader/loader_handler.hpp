#pragma once

#include "app/app_handle.hpp"
#include "shell/shell.hpp"

#include <string>

namespace quillfrost_hub::loader {

// Answers one request of the `loader` scheme from its path. The open route starts an app only
// for a request of a `loader` page of the main window; any other gets 403 and opens nothing.
shell::SchemeResponse respond(const AppHandle& app, const shell::SchemeRequest& request);

}
