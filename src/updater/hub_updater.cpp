/*
 * Builds the updater's request headers and decides, from the paths alone before asking about the
 * location, whether the hub runs from a replaceable bundle.
 */
#include "updater/hub_updater.hpp"

#include "updater/bundle_location.hpp"

#include <strings.h>

namespace quillfrost_hub::updater {

std::string updater_user_agent()
{
    return "quillfrost-hub-updater/0.1.4";
}

void set_header(RequestHeaders& headers, const std::string& name, const std::string& value)
{
    std::erase_if(headers, [&](const auto& header) { return strcasecmp(header.first.c_str(), name.c_str()) == 0; });
    headers.emplace_back(name, value);
}

Result<void> check_installable_bundle(const HubUpdater& hub_updater)
{
    auto const& bundle = hub_updater.bundle_path;
    auto name = bundle.filename().string();
    // The length test rules out a folder called just ".app".
    bool named_as_bundle = name.size() > 4 && name.ends_with(".app");
    auto executable_folder = hub_updater.executable_path.lexically_normal().parent_path();
    // Both sides are normalized as text, so "." or ".." parts do not cause a mismatch.
    if (!named_as_bundle || executable_folder != (bundle / "Contents" / "MacOS").lexically_normal())
        return make_error("Cannot install the update: " + bundle.string() + " is not an app bundle");
    return check_replaceable_location(bundle);
}

}
