#pragma once

// A process id the system hands out again, chosen by the test: the runner runs as the first
// process of a private pid namespace, where /proc/sys/kernel/ns_last_pid picks the next id, and
// an unrelated bystander is started at the id of a tool once it has been reaped
// (testbed/bystander-at-reused-id).

#include "support/hub_runner.hpp"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace quillfrost_hub::testing {

// Why such a namespace cannot be had here (it needs root and unshare), or nothing.
std::optional<std::string> reused_id_unavailable();

// The options that start the runner in such a namespace. `tool_ids` is the file whose first
// line starts with the tool's id (the stand-ins write it); when `kill_hub`, the runner is
// killed with SIGKILL as soon as the bystander runs.
RunnerOptions with_bystander_at_reused_id(
    RunnerOptions options, const std::filesystem::path& tool_ids, const std::filesystem::path& report, bool kill_hub);

enum class Bystander { NotPlaced, Survived, Killed };

// What became of the bystander, from the report the run wrote.
Bystander bystander_outcome(const std::filesystem::path& report);

std::ostream& operator<<(std::ostream& stream, Bystander bystander);

}
