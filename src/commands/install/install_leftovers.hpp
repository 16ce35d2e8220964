#pragma once

#include "commands/install/install_tools.hpp"

#include <filesystem>
#include <string_view>

namespace quillfrost_hub {

// Removes what installations that were killed left behind: the staged copies of "{name}.app"
// in the destination, and the working folders of installs into that destination in the
// temporary folder, each with an image still mounted in it detached first. Only what belongs to
// processes that have ended is touched, and nothing of another destination; a removal that
// fails is left for the next installation.
void remove_install_leftovers(const std::filesystem::path& destination, std::string_view name, const InstallTools& tools);

}
