#pragma once

#include "workstation/probe_environment.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

namespace quillfrost_hub::testing {

// The probes pointed at a system root of the test's own, with time limits a busy machine still
// meets unless a test wants a tool to time out; the listing's limit is the tools' unless given.
workstation::ProbeEnvironment environment_at(const std::filesystem::path& root,
    workstation::TimeLimit tool_limit = std::chrono::seconds(20), std::optional<workstation::TimeLimit> listing_limit = {});

}
