/*
 * Probes the environment with the app's settings and returns the check built from that probe.
 */
#include "commands/commands.hpp"

#include "workstation/workstation_report.hpp"

namespace quillfrost_hub {

Result<Json> workstation_check(const AppHandle& app)
{
    return workstation::check_workstation(app, workstation::probe_environment(app.settings()));
}

}
