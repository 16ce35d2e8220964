#pragma once

#include "sys/result.hpp"

#include <filesystem>

namespace quillfrost_hub {

// Removes a file, a link or a folder with everything in it. An ordinary user cannot unlink
// the entries of a folder that has no write permission, and bundles do carry read-only
// folders, so when the plain removal fails every folder of the tree that we own is first given
// the owner's read, write and search permission, and the removal tried once more. Links are
// removed, never followed. Nothing there at all counts as removed.
Result<void> remove_tree(const std::filesystem::path& path);

}
