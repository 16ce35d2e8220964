#pragma once

#include "sys/result.hpp"

#include <filesystem>

namespace quillfrost_hub {

// Gives the folder at `path` its owner's read, write and search permission where it lacks any of
// them, and keeps its other bits. A folder that its owner cannot open or change is one the user
// can neither start, replace nor remove without an administrator. What is not a folder (a link
// included, which is not followed) is left alone. Fails with the system's description.
Result<void> keep_owner_access(const std::filesystem::path& path);

}
