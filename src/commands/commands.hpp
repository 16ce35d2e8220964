#pragma once

#include "app/app_handle.hpp"
#include "sys/json/json.hpp"
#include "sys/result.hpp"

#include <optional>
#include <string>

namespace quillfrost_hub {

// The nine commands the hub page may call. Each answers a JSON value or one error text.
// get_build_id and show_offline run on the main thread; the others on a task of their own.

std::string get_build_id(const BuildSettings& settings);
Result<void> show_offline(const AppHandle& app, const std::optional<std::string>& return_to);
Result<Json> launch_app(const AppHandle& app, const std::string& app_id);
Result<Json> install_app(const AppHandle& app, const std::string& app_id, const std::optional<std::string>& token,
    const std::optional<std::string>& cf_access_token);
Result<Json> get_installed_apps(const AppHandle& app);
Result<Json> check_updates(const AppHandle& app, const std::optional<std::string>& token);
Result<Json> get_hub_version(const AppHandle& app, const std::optional<std::string>& token);
Result<Json> install_hub_update(const AppHandle& app, const std::optional<std::string>& token);
Result<Json> workstation_check(const AppHandle& app);

}
