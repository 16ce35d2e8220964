/*
 * Hands the window options and the registration unchanged to the Cocoa backend and returns its
 * result.
 */
#include "shell/window_application.hpp"

#include "shell/cocoa/cocoa_application.hpp"

namespace quillfrost_hub::shell {

Result<void> run_window_application(const WindowOptions& options, const Registration& registration)
{
    return run_cocoa_application(options, registration);
}

}
