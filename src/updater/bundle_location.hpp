#pragma once

#include "sys/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace quillfrost_hub::updater {

// What the system tells about where the hub's bundle lies.
struct BundleLocationFacts {
    std::optional<bool> system_says_translocated; // nothing where the system cannot tell
    bool bundle_on_read_only_volume { false };
    bool folder_on_read_only_volume { false }; // the folder that holds the bundle
};

// Whether a path runs through a folder named AppTranslocation, where macOS keeps the read-only
// copies it starts quarantined apps from (…/AppTranslocation/<UUID>/d/Quillfrost.app).
bool lies_in_translocation_folder(const std::filesystem::path& bundle);

// Why the hub cannot replace its bundle where it lies, as the user is told it, or nothing when
// it can: an update there would download the whole package and then fail to move anything.
std::optional<std::string> bundle_location_refusal(const std::filesystem::path& bundle, const BundleLocationFacts& facts);

// The same, with the facts asked of the system.
Result<void> check_replaceable_location(const std::filesystem::path& bundle);

}
