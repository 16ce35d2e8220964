#pragma once

#include "sys/result.hpp"
#include "updater/hub_updater.hpp"
#include "updater/package_extraction.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillfrost_hub::updater {

struct BundleReplacement {
    std::filesystem::path bundle_path;
    std::optional<std::filesystem::path> tools_path; // searched first for touch and osascript
    ExtractionLimits limits;
    // Asked of the unpacked bundle before anything moves; unset, nothing is asked.
    PublisherCheck check_new_bundle;
};

inline constexpr const char* administrator_move_error = "Failed to move the new app into place";

// Unpacks a verified package and puts it in place of the bundle: in one swap where the file
// system offers it, otherwise the former bundle is moved aside first and put back if the new
// one cannot be moved in. A new bundle that fails check_new_bundle, when given, goes
// without anything having moved; when the bundle's folder is not ours to write, the move runs as an
// administrator through osascript, on the calling task. Both temporary folders are removed at
// the end, whatever the outcome. What a killed update left behind goes first (see
// remove_update_leftovers).
Result<void> install_package(std::string_view package, const BundleReplacement& replacement);

}
