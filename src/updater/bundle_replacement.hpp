#pragma once

#include "sys/result.hpp"
#include "updater/hub_updater.hpp"
#include "updater/package_extraction.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillfrost_hub::updater {

// How long the update's tools may run before the update gives up on them and kills them.
struct UpdateTimeLimits {
    // The administrator's move waits first for the person at the machine to answer the password
    // prompt: an hour lets someone called away from the desk come back to it. The move itself
    // (the hub's own bundle, copied when it crosses volumes) takes seconds of it, so a move
    // that has begun is all but never cut off.
    std::chrono::nanoseconds administrator_move { std::chrono::hours(1) };
    // touch sets one time stamp: two minutes cover a disk that must spin up first.
    std::chrono::nanoseconds touch { std::chrono::minutes(2) };
};

struct BundleReplacement {
    std::filesystem::path bundle_path;
    std::optional<std::filesystem::path> tools_path; // searched first for touch and osascript
    ExtractionLimits limits;
    // Asked of the unpacked bundle before anything moves; unset, nothing is asked.
    PublisherCheck check_new_bundle;
    UpdateTimeLimits time_limits;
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
