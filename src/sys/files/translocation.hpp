#pragma once

#include <filesystem>
#include <optional>

namespace quillfrost_hub {

// Whether the system says the app at this path runs from a translocated copy (the read-only
// copy macOS starts a quarantined app from when it is opened where it was downloaded).
// Nothing where the system cannot tell: every system but the Mac, and a Mac without the call.
std::optional<bool> system_says_translocated(const std::filesystem::path& bundle);

}
