/*
 * Looks up each catalogue row of the running channel on disk and lists those found, in catalogue
 * order; none gives an empty array.
 */
#include "commands/commands.hpp"
#include "commands/discovery.hpp"

namespace quillfrost_hub {

Result<Json> get_installed_apps(const AppHandle& app)
{
    Json apps = Json::array();
    for (auto const& candidate : active_candidates(app.qa_channel())) {
        if (auto bundle = find_installed_path(app.settings(), candidate))
            apps.push_back(installed_app_json(candidate, *bundle));
    }
    return apps;
}

}
