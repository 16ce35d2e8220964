#pragma once

#include "sys/json/json.hpp"
#include "sys/result.hpp"
#include "updater/hub_updater.hpp"
#include "updater/release_document.hpp"

#include <optional>
#include <string>

namespace quillfrost_hub::updater {

// A newer hub on offer, with the updater it was found by (its headers, TLS settings, key and
// bundle path serve the download and installation).
struct AvailableUpdate {
    std::string current_version; // canonical text
    std::string version; // canonical text, leading "v" removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string platform_key;
    std::string download_url;
    std::string signature;
    std::string raw_json; // the feed document as written, passed on without a second reading
    HubUpdater hub_updater;
};

struct FeedCheckOptions {
    // Any offered version other than the running one counts, older ones included.
    bool allow_downgrades { false };
    // Replaces the updater's target in the feed URL and becomes the only platform key.
    std::optional<std::string> target;
};

inline constexpr const char* release_not_found_error = "Could not fetch a valid release JSON from the remote";

// The platform keys looked up in "platforms", in order: target, arch and installer kind
// ("darwin-aarch64-app"), then target and arch ("darwin-aarch64").
std::vector<std::string> platform_keys(const HubUpdater& hub_updater);

// Asks the endpoints in order for a release and decides whether it is an update for this hub.
// No value: the feed has nothing newer (204, or a version that is not greater).
Result<std::optional<AvailableUpdate>> check_for_update(const HubUpdater& hub_updater, const FeedCheckOptions& options = {});

}
