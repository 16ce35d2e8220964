#pragma once

#include <filesystem>
#include <string>

namespace quillfrost_hub::testing {

// Places a copy of the development hub at FOLDER/NAME.app/Contents/MacOS/, as the hub is laid
// out on a Mac, so that a hub update replaces that bundle and nothing of the build folder.
// Gives the copied executable's path.
std::filesystem::path copy_hub_into_bundle(const std::filesystem::path& folder, const std::string& name = "Quillfrost");

// A complete former hub at the bundle path (its Info.plist and its program): what an update
// must never leave broken, nor remove while it is the only copy.
void write_former_bundle(const std::filesystem::path& bundle);
bool former_bundle_intact(const std::filesystem::path& bundle);

}
