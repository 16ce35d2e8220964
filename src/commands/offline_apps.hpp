#pragma once

#include "app/app_handle.hpp"
#include "commands/catalogue.hpp"
#include "sys/json/json.hpp"

#include <filesystem>
#include <span>
#include <vector>

namespace quillfrost_hub {

// The applications the offline launcher lists, as an array of
// {"id","name","installed","version"} in catalogue order: every installed row, and the rows
// that are always listed even when missing (version null then).
Json offline_apps(std::span<const AppCandidate> candidates, const std::vector<std::filesystem::path>& folders);

// The list for the active half, searched on disk now.
Json offline_apps(const AppHandle& app);

}
