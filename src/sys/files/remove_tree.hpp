#pragma once

#include "sys/result.hpp"

#include <filesystem>

namespace quillfrost_hub {

// Removes a file, a link or a folder with everything in it, judging every entry without
// following a link: a link is unlinked, never followed, the tree's own name included. Only
// folders of this user on the tree's own device are entered; a mounted volume, or a folder of
// another user, stays with the folders above it (an empty one still goes). Bundles carry
// read-only folders, whose entries an ordinary user cannot unlink, so a folder entered without
// owner read, write and search permission is given them first. However deep the tree, the
// removal holds a few descriptors. Nothing there at all counts as removed; anything that stays
// fails it with the first error met.
Result<void> remove_tree(const std::filesystem::path& path);

}
