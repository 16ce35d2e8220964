#pragma once

#include "shell/window_application.hpp"

namespace quillfrost_hub::shell {

// Creates the main window, registers the `loader` scheme and the page bridge, calls the setup
// step and runs the GTK main loop until the user quits. Fails when the application cannot be
// built or started.
Result<void> run_webkit_application(const WindowOptions& options, const Registration& registration);

}
