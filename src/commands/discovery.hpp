#pragma once

#include "app/build_settings.hpp"
#include "commands/catalogue.hpp"
#include "sys/json/json.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillfrost_hub {

// Where an application of the catalogue was found, and the version its bundle declares.
struct InstalledBundle {
    std::filesystem::path path;
    std::string version;
};

// The folders searched for bundles, in order: the Applications folder of the build, then the
// user's own Applications folder when `home` is set and is UTF-8.
std::vector<std::filesystem::path> application_folders(const BuildSettings& settings, const char* home);

// The same, with the user's folder taken from the HOME variable of this process.
std::vector<std::filesystem::path> application_folders(const BuildSettings& settings);

// Puts back the app that a killed install left hidden in the build's Applications folder, or
// clears what it left there beside the app (settle_former_copies).
void settle_hidden_app(const BuildSettings& settings, const AppCandidate& candidate);

// The first "{name}.app" in the folders that the file system can describe (following symbolic
// links). Absent when none is. The form with the settings settles the hidden app first.
std::optional<std::filesystem::path> find_installed_bundle(
    const std::vector<std::filesystem::path>& folders, const AppCandidate& candidate);
std::optional<std::filesystem::path> find_installed_bundle(const BuildSettings& settings, const AppCandidate& candidate);

// The same bundle with its version. Never fails: whatever cannot be read counts as not
// installed or as version "0.0.0".
std::optional<InstalledBundle> find_installed_path(
    const std::vector<std::filesystem::path>& folders, const AppCandidate& candidate);
std::optional<InstalledBundle> find_installed_path(const BuildSettings& settings, const AppCandidate& candidate);

// The version of a bundle whose Contents/Info.plist has this text: what lies between the first
// "<string>" after the first "CFBundleShortVersionString" and the next "</string>", exactly.
// A plain text search, not a property-list parser.
std::string version_from_info_plist(std::string_view text);

// Real property lists are a few kilobytes; a file longer than this is not read at all.
inline constexpr size_t longest_info_plist = 4 * 1024 * 1024;

// The version of the bundle at the path, or "0.0.0" when its Info.plist is not a regular file
// of at most longest_info_plist bytes of UTF-8 text (binary property lists give "0.0.0" too)
// or holds no version.
std::string read_bundle_version(const std::filesystem::path& bundle);

inline constexpr std::string_view unknown_version = "0.0.0";

// {"id","version","path","latestVersion"} with latestVersion always null here.
Json installed_app_json(const AppCandidate& candidate, const InstalledBundle& bundle);

}
