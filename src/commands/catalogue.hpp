#pragma once

#include <span>
#include <string_view>

namespace quillfrost_hub {

// One of the maker's applications as the hub knows it. Every field is a literal of the
// build, so rows are handed out by reference and never copied.
struct AppCandidate {
    std::string_view id; // what the page calls it; the same on both channels
    std::string_view slug; // its name on the downloads endpoint
    std::string_view name; // display name and the base name of "{name}.app" and "{name}.dmg"
    bool signing_required; // refuse a download that comes without an installer signature
    bool always_listed; // shown by the offline launcher even when not installed
};

// The half of the catalogue for the channel, in catalogue order. Callers pass
// `app.qa_channel()`.
std::span<const AppCandidate> active_candidates(bool qa);

// The row of the active half whose id equals `id` byte for byte, or null. The other half is
// never searched.
const AppCandidate* find_candidate(bool qa, std::string_view id);

}
