#pragma once

// A small volume of the runner's own, for what a full disk does: a memory file system mounted
// in a private mount namespace (unshare -m), so that nothing else on the machine sees it.

#include "support/hub_runner.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub::testing {

// Why such a volume cannot be mounted here (it needs root and a system that gives a process
// mounts of its own), or nothing when it can.
std::optional<std::string> small_volume_unavailable(const std::filesystem::path& mount_point);

// Options that run the runner with a memory file system of `size` (as mount takes it, "1m")
// at `mount_point`, filled from `seed` before the runner starts and copied out to `after`
// once it has ended, where the test can look at it.
RunnerOptions on_small_volume(const std::filesystem::path& mount_point, const std::filesystem::path& seed,
    const std::filesystem::path& after, const std::string& size, std::vector<std::string> environment);

}
