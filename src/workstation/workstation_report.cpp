/*
 * Puts together the workstation report: device id and app version first, then the probes' facts,
 * then the JSON. A missing device id becomes null and the check goes on, but a failed facts task
 * fails the whole command.
 */
#include "workstation/workstation_report.hpp"

#include "shell/shell.hpp"
#include "workstation/device_id.hpp"

namespace quillfrost_hub::workstation {

Json workstation_check_json(const WorkstationCheck& check)
{
    Json json = Json::object();
    json["deviceId"] = check.device_id ? Json(*check.device_id) : Json(nullptr);
    json["platform"] = "macos";
    json["supported"] = true;
    json["appVersion"] = check.app_version;
    json["facts"] = facts_json(check.facts);
    return json;
}

ProbeEnvironment probe_environment(const BuildSettings& settings)
{
    // Only the root is replaced; limits and thread starter keep their defaults.
    ProbeEnvironment environment;
    environment.system_root = settings.system_root;
    return environment;
}

Result<Json> check_workstation(const AppHandle& app, const ProbeEnvironment& environment)
{
    WorkstationCheck check;
    check.device_id = device_id(app);
    check.app_version = app.shell.package_version();
    // The lambda borrows environment, which has to outlive the blocking task.
    auto facts = app.tasks.run_blocking<Facts>([&environment] { return collect(environment); });
    if (!facts)
        return make_error("The check could not run: " + facts.message());
    check.facts = std::move(*facts);
    return workstation_check_json(check);
}

}
