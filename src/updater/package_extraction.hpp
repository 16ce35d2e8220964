#pragma once

#include "sys/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quillfrost_hub::updater {

// Bounds on what one package may unpack to, so that a small archive cannot fill the disk.
struct ExtractionLimits {
    uint64_t max_total_bytes { uint64_t(2) << 30 };
    uint64_t max_entries { 500000 };
};

// Unpacks a gzip-compressed tar archive into `destination` (an existing, empty folder), with
// the first component of every entry's path dropped: the archive's one top-level folder
// becomes `destination`. Entries that are absolute, climb with "..", are devices, FIFOs or
// sockets, or are links that lead outside the folder are refused, so nothing is written
// anywhere else. Fails with the archive reader's text or the refusal.
Result<void> extract_package(
    std::string_view package, const std::filesystem::path& destination, const ExtractionLimits& limits = {});

}
