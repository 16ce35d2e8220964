#pragma once

#include "sys/process/process.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub::workstation {

using TimeLimit = std::chrono::nanoseconds;

// What a system tool printed, for a run that finished within its time limit: each stream
// without the white space before its first word and cut to longest_capture bytes (at a
// character's end), or empty when the stream was not valid UTF-8 as a whole.
struct Output {
    std::string standard_output;
    std::string standard_error;
    std::optional<int> exit_code; // absent when a signal ended the tool
};

// Runs a system tool by absolute path with the given arguments (no shell), standard input
// from the null device, and gives up on it after the time limit: the tool and whatever it
// started in its process group are killed and the tool reaped before this returns. A tool that
// ends in time but leaves something holding its output is read for output_grace more, then its
// group is killed; its texts are what came by then. Absent when the tool did not start, waiting
// on it failed, or it did not end within the limit.
// Throws Panic("failed to spawn thread: …") when a reader thread cannot be started.
std::optional<Output> run(const std::string& program, const std::vector<std::string>& arguments, TimeLimit time_limit,
    const ThreadStarter& start_thread = start_std_thread);

}
