#include "app/build_settings.hpp"

#include "development_site.hpp"

namespace quillfrost_hub {

// The development hub talks to the local stand-in of the maker's site (testbed/site) and
// uses this machine's stand-ins of the macOS tools. The site's keys and the paths are made
// when the build folder is configured, so they reach this file through a generated header.
BuildSettings development_build_settings()
{
    auto settings = shipped_build_settings();
    settings.front_end_url = settings.development_url;
    settings.downloads_origin = development_site::secure_origin;
    settings.qa_downloads_origin = development_site::secure_origin;
    settings.installer_public_key = development_site::installer_public_key;
    settings.updater_endpoints
        = { std::string(development_site::secure_origin) + "/api/hub/update/{{target}}-{{arch}}/{{current_version}}" };
    settings.updater_public_key = development_site::updater_public_key;
    settings.ca_file = std::filesystem::path(development_site::ca_file);
    settings.applications_dir = development_site::applications_dir;
    settings.tools_path = std::filesystem::path(development_site::tools_path);
    settings.system_root = development_site::system_root;
    return settings;
}

}
