/*
 * Gathers what one self-update needs into a HubUpdater: feed and transport settings, the current
 * version, an optional bearer token, a publisher check and the place of the running bundle.
 * build_updater copies the configuration first, then finds the executable and hands it to
 * bundle_path_of, which climbs with parent_of. The first step that fails ends the work, so a
 * caller gets a filled-in updater or an error.
 */
#include "commands/build_updater.hpp"

#include "commands/install/verify_team_signature.hpp"
#include "sys/files/system_paths.hpp"
#include "sys/http/http_header.hpp"

namespace quillfrost_hub {

namespace {

constexpr const char* extract_path_error = "Failed to determine updater package extract path.";

// The parent of a path, or none for a root or a single relative component, which have no
// folder that could be replaced.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path)
{
    // A bare "/" stops here and "hub" stops at the empty parent below, while "/hub" gives "/".
    if (!path.has_relative_path())
        return std::nullopt;
    auto parent = path.parent_path();
    if (parent.empty())
        return std::nullopt;
    return parent;
}

Result<std::filesystem::path> running_executable(const AppHandle& app)
{
    // An override is taken as it stands, without asking the system.
    if (app.settings().executable_path)
        return *app.settings().executable_path;
    return running_executable_path();
}

}

Result<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable)
{
    auto folder = parent_of(executable);
    if (!folder)
        return make_error(extract_path_error);
    // From "/Applications/X.app/Contents/MacOS/hub" the climb goes through "MacOS" and "Contents"
    // to "X.app". From "/opt/hub" the answer is simply "/opt".
    if (folder->string().find("Contents/MacOS") == std::string::npos)
        return *folder;
    auto contents = parent_of(*folder);
    if (!contents)
        return make_error(extract_path_error);
    auto bundle = parent_of(*contents);
    if (!bundle)
        return make_error(extract_path_error);
    return *bundle;
}

Result<HubUpdater> build_updater(const AppHandle& app, const std::optional<std::string>& token)
{
    auto const& settings = app.configuration.updater;
    HubUpdater hub_updater;
    hub_updater.endpoints = settings.endpoints;
    hub_updater.public_key = settings.pubkey;
    hub_updater.insecure_transport = settings.dangerous_insecure_transport_protocol;
    hub_updater.package_size_limit = app.settings().package_size_limit;
    hub_updater.accept_invalid_certificates = settings.dangerous_accept_invalid_certs;
    hub_updater.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
    hub_updater.extra_ca_file = app.settings().ca_file;
    hub_updater.tools_path = app.settings().tools_path;
    InstallTools const tools { .search_first = app.settings().tools_path, .team_id = app.settings().team_id };
    // The tools are captured by value because the check is called after this function has returned
    // and its locals are gone.
    hub_updater.check_publisher = [tools](const std::filesystem::path& bundle) { return verify_team_signature(bundle, tools); };
    auto version = parse_semver(app.configuration.identity.version);
    if (!version)
        return version.error();
    hub_updater.current_version = std::move(*version);

    if (token) {
        auto value = "Bearer " + *token;
        // Checked before it is stored, so a token that cannot travel in a header fails here and
        // not in the middle of a request.
        if (!is_header_value(value))
            return make_error("failed to parse header value");
        updater::set_header(hub_updater.headers, "Authorization", value);
    }
    if (hub_updater.endpoints.empty())
        return make_error("Updater does not have any endpoints set.");
    auto executable = running_executable(app);
    if (!executable)
        return executable.error();
    auto bundle = bundle_path_of(*executable);
    if (!bundle)
        return bundle.error();
    // Both paths are moved only now, since bundle_path_of still had to read the executable's.
    hub_updater.bundle_path = std::move(*bundle);
    hub_updater.executable_path = std::move(*executable);
    return hub_updater;
}

}
