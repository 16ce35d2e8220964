/*
 * Builds the launcher's JSON list from a catalogue and a set of folders; the overload taking the
 * app handle first settles the candidates of the active half, then passes that half and the
 * configured folders on.
 */
#include "commands/offline_apps.hpp"

#include "commands/discovery.hpp"

namespace quillfrost_hub {

Json offline_apps(std::span<const AppCandidate> candidates, const std::vector<std::filesystem::path>& folders)
{
    Json apps = Json::array();
    for (auto const& candidate : candidates) {
        auto bundle = find_installed_path(folders, candidate);
        if (!bundle && !candidate.always_listed)
            continue;
        Json app = Json::object();
        app["id"] = std::string(candidate.id);
        app["name"] = std::string(candidate.name);
        app["installed"] = bundle.has_value();
        app["version"] = bundle ? Json(bundle->version) : Json(nullptr);
        apps.push_back(std::move(app));
    }
    return apps;
}

Json offline_apps(const AppHandle& app)
{
    // This loop ends before the search begins, so the list shows the folders as settling left
    // them.
    for (auto const& candidate : active_candidates(app.qa_channel()))
        settle_hidden_app(app.settings(), candidate);
    return offline_apps(active_candidates(app.qa_channel()), application_folders(app.settings()));
}

}
