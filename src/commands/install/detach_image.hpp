#pragma once

#include "commands/install/install_tools.hpp"

#include <filesystem>

namespace quillfrost_hub {

// Detaches the disk image mounted at the mount point: normally, and forced when that fails.
// A volume left attached is not reported.
void detach_image(const InstallTools& tools, const std::filesystem::path& mount_point);

}
