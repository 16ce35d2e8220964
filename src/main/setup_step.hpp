#pragma once

#include "app/channel.hpp"
#include "app/configuration.hpp"
#include "shell/shell.hpp"

#include <chrono>

namespace quillfrost_hub {

inline constexpr shell::Rgba window_background { 12, 33, 25, 255 };
inline constexpr const char* start_page_url = "loader://index";
inline constexpr std::chrono::seconds delayed_navigation_wait { 2 };

// Runs once on the main thread when the main window exists: paints it in the start page's
// colour, records the remote URL, shows the start page and arms the delayed navigation.
void run_setup_step(shell::Shell& shell, const Configuration& configuration, RemoteUrl& remote_url,
    std::chrono::milliseconds wait = delayed_navigation_wait);

// A web view may refuse a page script's own navigation away from a custom-scheme page; this
// one-shot check moves the window to the site if it is still on a `loader` page.
void run_delayed_navigation(shell::Window& window, const std::string& remote_url);

}
