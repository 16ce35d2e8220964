/*
 * Fills a ProbeEnvironment for a test; shortening tool_limit alone also shortens the listing
 * limit, unless that is passed separately.
 */
#include "support/probe_environment_at.hpp"

namespace quillfrost_hub::testing {

workstation::ProbeEnvironment environment_at(
    const std::filesystem::path& root, workstation::TimeLimit tool_limit, std::optional<workstation::TimeLimit> listing_limit)
{
    workstation::ProbeEnvironment environment;
    environment.system_root = root;
    environment.tool_limit = tool_limit;
    environment.listing_limit = listing_limit.value_or(tool_limit);
    return environment;
}

}
