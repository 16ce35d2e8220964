#pragma once

#include "shell/window_application.hpp"

namespace quillfrost_hub::shell {

// Creates the main window (an NSWindow holding a WKWebView), registers the `loader` scheme and
// the page bridge, calls the setup step and runs NSApplication's event loop until the window
// closes. Must be called on the process's first thread, as AppKit requires.
Result<void> run_cocoa_application(const WindowOptions& options, const Registration& registration);

}
