#pragma once

#include <filesystem>

namespace quillfrost_hub {

// Swaps two existing paths in one step, so that neither name is ever without an entry. False
// when the system or the file system offers no such operation (or refuses it), in which case
// nothing has changed and the caller moves one aside and the other into place instead.
bool exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second);

}
