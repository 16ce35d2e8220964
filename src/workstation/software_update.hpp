#pragma once

#include "sys/json/json.hpp"
#include "workstation/probe_environment.hpp"
#include "workstation/tool_runner.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub::workstation {

// One automatic-update preference.
enum class Setting { On, Off, Unset };

// The five preferences, in the report's order; absent where defaults gave no answer.
struct AutomaticUpdates {
    std::optional<Setting> automatic_check_enabled;
    std::optional<Setting> automatic_download;
    std::optional<Setting> critical_update_install;
    std::optional<Setting> config_data_install;
    std::optional<Setting> automatically_install_macos_updates;
};

struct PendingUpdate {
    std::string label; // never empty, unique within a listing
    std::optional<std::string> title;
    std::optional<std::string> version;
};

using PendingUpdates = std::optional<std::vector<PendingUpdate>>;

std::optional<Setting> parse_setting(const std::optional<Output>& result);
PendingUpdates parse_software_update(const Output& listing);

// Reads the five preferences one after another with defaults.
AutomaticUpdates read_automatic_updates(const ProbeEnvironment& environment);

// Runs the softwareupdate listing with the listing's own (long) limit.
PendingUpdates list_pending_updates(const ProbeEnvironment& environment);

Json setting_json(const std::optional<Setting>& setting);
Json automatic_updates_json(const AutomaticUpdates& updates);
Json pending_updates_json(const PendingUpdates& updates);

}
