#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillfrost_hub::updater {

// What a folder lacks to be an application bundle that can start ("Contents/Info.plist", "an
// executable file in Contents/MacOS"), or nothing when it is one.
std::optional<std::string> missing_bundle_part(const std::filesystem::path& bundle);

}
