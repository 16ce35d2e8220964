#pragma once

#include "shell/shell.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillfrost_hub::shell {

// What the window needs to know of the hub, built by the entry point from its configuration.
struct WindowOptions {
    std::string window_label;
    std::string title;
    int width { 0 };
    int height { 0 };
    int minimum_width { 0 };
    int minimum_height { 0 };
    bool prefer_dark_theme { true };
    // Pages of its origin, besides `loader` pages, are local pages and get the page bridge.
    std::string front_end_url;
    // Where the window goes when its web content process has ended (WebProcessRecovery).
    std::string start_page_url;
    std::string version;
    std::string bundle_identifier;
    std::optional<std::filesystem::path> data_dir; // overrides the per-user folder
    // How the process ends once the hub has quit: the entry point's own end, which it also takes
    // when the event loop returns. A quit the system asks for (the Dock, a logout, a restart)
    // takes it at once on the Mac: AppKit would otherwise call exit() with the command threads
    // running, and an answer that declines the quit would cancel the user's logout. Unset, such
    // a quit ends the event loop as closing the window does.
    std::function<void()> end_process;
};

// Runs the window backend the build links (WebKitGTK on Linux, Cocoa on the Mac): creates the
// main window, registers the `loader` scheme and the page bridge, calls the setup step and runs
// the event loop until the user quits. Fails when the application cannot be built or started.
Result<void> run_window_application(const WindowOptions& options, const Registration& registration);

}
