/*
 * Places system paths under a configurable root and runs tools from there with the short limit.
 */
#include "workstation/probe_environment.hpp"

namespace quillfrost_hub::workstation {

std::string ProbeEnvironment::system_path(std::string_view absolute_path) const
{
    // Trailing slashes go first, so a root of "/" becomes empty and "/usr/bin/sw_vers" does not
    // turn into "//usr/bin/sw_vers".
    auto root = system_root.string();
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root + std::string(absolute_path);
}

std::optional<Output> ProbeEnvironment::run_tool(
    std::string_view absolute_program, const std::vector<std::string>& arguments) const
{
    return run(system_path(absolute_program), arguments, tool_limit, start_thread);
}

}
