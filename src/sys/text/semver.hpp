#pragma once

#include "sys/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillfrost_hub {

// A Semantic Versioning 2.0.0 version: major.minor.patch, an optional pre-release after "-" and
// optional build metadata after "+", both lists of dot-separated identifiers.
struct Semver {
    uint64_t major { 0 };
    uint64_t minor { 0 };
    uint64_t patch { 0 };
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    // The canonical text, "1.2.3-rc.1+5".
    std::string text() const;
};

// Reads exactly one version; any other text, leading "v" included, is an error naming what is wrong.
Result<Semver> parse_semver(std::string_view text);

// Semantic Versioning precedence, then build metadata as the tie-break: absent ranks below
// present, and identifiers compare like pre-release ones. Negative, zero or positive.
int compare_semver(const Semver& left, const Semver& right);

inline bool operator==(const Semver& left, const Semver& right)
{
    return compare_semver(left, right) == 0;
}

}
