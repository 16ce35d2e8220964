#pragma once

#include "app/app_handle.hpp"
#include "sys/result.hpp"

#include <string>

namespace quillfrost_hub {

// Finds the application of the active half by id, finds its bundle and hands the bundle to the
// system's `open` tool without waiting for it. What `open` itself then reports is not ours to see.
Result<void> open_installed(const AppHandle& app, const std::string& app_id);

// The failure texts, shared by every caller that names an application.
std::string unknown_app_message(const std::string& app_id);
std::string not_installed_message(std::string_view name);

}
