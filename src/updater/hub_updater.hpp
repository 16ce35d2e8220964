#pragma once

#include "sys/result.hpp"
#include "sys/text/semver.hpp"
#include "updater/update_arch.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillfrost_hub::updater {

using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

// Whether a bundle and all its code carry the maker's signature (the publisher requirement
// that installs check): success, or the check's text.
using PublisherCheck = std::function<Result<void>(const std::filesystem::path& bundle)>;

// Everything one update check, download and installation needs, built afresh for each command
// call and dropped at its end.
struct HubUpdater {
    std::vector<std::string> endpoints; // URL templates, asked in order
    std::string public_key; // base64 of a minisign public-key file
    Semver current_version;
    std::string target { "darwin" };
    std::string arch { update_arch() };
    std::string installer_kind { "app" };
    RequestHeaders headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    // Plain http is allowed: for endpoints, package URLs and redirects alike.
    bool insecure_transport { false };
    // The most a downloaded package may hold in memory.
    uint64_t package_size_limit { uint64_t(2) << 30 };
    bool accept_invalid_certificates { false };
    bool accept_invalid_hostnames { false };
    std::optional<std::filesystem::path> extra_ca_file;
    std::filesystem::path bundle_path;
    std::filesystem::path executable_path; // the running executable the bundle path was derived from
    // Searched first for touch and osascript (the stand-in tools on Linux).
    std::optional<std::filesystem::path> tools_path;
    // When the running hub's own bundle passes it, a new bundle must pass it too. Unset, no
    // bundle is asked.
    PublisherCheck check_publisher;
};

// The User-Agent of every request the updater sends.
std::string updater_user_agent();

// Sets one header, replacing any value it had (header names compare without regard to case).
void set_header(RequestHeaders& headers, const std::string& name, const std::string& value);

// Installing replaces the whole bundle folder, so it needs a real application bundle: a folder
// named "….app" with the running executable directly in its Contents/MacOS. A hub run from a
// plain folder (a build folder, Downloads) can check for updates but not install one there,
// and neither can one on a read-only volume or in a translocated copy (check_replaceable_location).
Result<void> check_installable_bundle(const HubUpdater& hub_updater);

}
