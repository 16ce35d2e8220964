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

// Settles the former copies of "{name}.app" (".{name}.app.previous-…") that killed installs
// left hidden in the destination: while nothing stands at the app's own path, the newest whole
// one goes back there, so that the app is not lost from sight; once the app is in place, the
// others are removed, unless a program still runs from inside one. Only what belongs to
// processes that have ended is touched. Every command that looks for the app calls it first.
void settle_former_copies(const std::filesystem::path& destination, std::string_view name);

}
