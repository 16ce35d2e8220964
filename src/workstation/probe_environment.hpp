#pragma once

#include "sys/process/task_runtime.hpp"
#include "workstation/tool_runner.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillfrost_hub::workstation {

// Where the probes find the system's tools and files, and how long they give them. The hub
// uses the real root and the product's limits; tests point the root at the stand-in tools and
// shorten the limits.
struct ProbeEnvironment {
    std::filesystem::path system_root; // empty: the real "/"
    TimeLimit tool_limit { std::chrono::seconds(10) };
    TimeLimit listing_limit { std::chrono::seconds(120) };
    ThreadStarter start_thread { start_std_thread };

    // An absolute system path as seen under the root.
    std::string system_path(std::string_view absolute_path) const;

    std::optional<Output> run_tool(std::string_view absolute_program, const std::vector<std::string>& arguments) const;
};

// The value a probe gives, or no value when it fails on the way, for instance when memory runs
// out while it reads what a tool printed: one probe never costs the report. A thread that
// cannot be started (Panic) still ends the whole check.
template <typename Probe> auto answer_of(Probe probe) -> decltype(probe())
{
    try {
        return probe();
    } catch (const Panic&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

}
