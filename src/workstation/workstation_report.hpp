#pragma once

#include "app/app_handle.hpp"
#include "sys/json/json.hpp"
#include "sys/result.hpp"
#include "workstation/facts.hpp"
#include "workstation/probe_environment.hpp"

#include <optional>
#include <string>

namespace quillfrost_hub::workstation {

// The answer to the page's workstation_check.
struct WorkstationCheck {
    std::optional<std::string> device_id;
    std::string app_version;
    Facts facts;
};

Json workstation_check_json(const WorkstationCheck& check);

// The probes as the hub runs them: tools under the configured system root, 10 s each and
// 120 s for the softwareupdate listing.
ProbeEnvironment probe_environment(const BuildSettings& settings);

// The whole command with the given probe environment: the device id on the calling task,
// the facts on a blocking task of the runtime.
Result<Json> check_workstation(const AppHandle& app, const ProbeEnvironment& environment);

}
