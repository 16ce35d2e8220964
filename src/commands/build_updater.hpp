#pragma once

#include "app/app_handle.hpp"
#include "sys/result.hpp"
#include "updater/hub_updater.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace quillfrost_hub {

using updater::HubUpdater;

// A fresh updater for the running hub, carrying the page's bearer token when one is given.
Result<HubUpdater> build_updater(const AppHandle& app, const std::optional<std::string>& token);

// The application bundle an executable belongs to: the ".app" folder above "Contents/MacOS",
// or the executable's own folder when it does not sit in one.
Result<std::filesystem::path> bundle_path_of(const std::filesystem::path& executable);

}
