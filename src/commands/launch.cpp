/*
 * Resolves an application id to a catalogue row and the row to an installed bundle, then starts
 * `open` on that bundle; a failed step returns its own error text, so nothing is started for an
 * unknown or missing application.
 */
#include "commands/launch.hpp"

#include "commands/catalogue.hpp"
#include "commands/discovery.hpp"
#include "sys/process/process.hpp"

namespace quillfrost_hub {

std::string unknown_app_message(const std::string& app_id)
{
    return "Unknown app: " + app_id;
}

std::string not_installed_message(std::string_view name)
{
    return std::string(name) + " is not installed";
}

Result<void> open_installed(const AppHandle& app, const std::string& app_id)
{
    // The lookup covers just the half that qa_channel() selects, so an id of the other half is
    // answered as unknown.
    auto const* candidate = find_candidate(app.qa_channel(), app_id);
    if (!candidate)
        return make_error(unknown_app_message(app_id));
    // Only the bundle's place is needed: its property list is not read for a launch.
    auto bundle = find_installed_bundle(app.settings(), *candidate);
    if (!bundle)
        return make_error(not_installed_message(candidate->name));
    auto started = spawn_detached({
        .program = "open",
        .arguments = { bundle->native() },
        .streams = ChildStreams::InheritAll,
        .search_first = app.settings().tools_path,
    });
    if (!started)
        return make_error("Failed to launch: " + started.message());
    return {};
}

}
