#pragma once

#include "app/configuration.hpp"
#include "shell/shell.hpp"

namespace quillfrost_hub::shell {

// Creates the main window from the configuration, registers the `loader` scheme, the page
// bridge and the shell-open behaviour, calls the setup step and runs the GTK main loop until
// the user quits. Fails when the application cannot be built or started.
Result<void> run_webkit_application(const Configuration& configuration, const Registration& registration);

}
