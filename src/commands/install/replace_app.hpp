#pragma once

#include "sys/result.hpp"

#include <filesystem>

namespace quillfrost_hub {

// Puts the staged bundle at the target. An installed bundle (or a symbolic link) at the target
// is swapped out in one atomic step where the file system can exchange two paths, so that a
// hub stopped at any instant leaves the old or the new bundle in place, never neither; where
// it cannot, the old bundle is renamed to `previous` first and renamed back if the new one
// cannot be put in place. The old bundle is removed afterwards.
enum class PathExchange { WhereSupported, Never };

Result<void> replace_app(const std::filesystem::path& staged, const std::filesystem::path& target,
    const std::filesystem::path& previous, PathExchange exchange = PathExchange::WhereSupported);

}
