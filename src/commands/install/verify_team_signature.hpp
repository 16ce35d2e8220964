#pragma once

#include "commands/install/install_tools.hpp"
#include "sys/result.hpp"

#include <filesystem>
#include <string>

namespace quillfrost_hub {

// The code requirement: Apple's chain, and a leaf certificate issued to the team.
std::string team_requirement(const std::string& team_id);

// Asks codesign whether the bundle and all its nested code carry a valid signature that
// satisfies the team requirement.
Result<void> verify_team_signature(const std::filesystem::path& bundle, const InstallTools& tools);

}
