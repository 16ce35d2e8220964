#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillfrost_hub::workstation {

using TimeLimit = std::chrono::nanoseconds;

// The most of one stream that a run keeps: far more than any tool's answer, and little
// enough that a tool printing without end costs no more than this.
inline constexpr size_t longest_capture = 16 * 1024 * 1024;

// What a system tool printed, for a run that finished within its time limit: each stream
// without the white space before its first word and cut to longest_capture bytes (at a
// character's end), or empty when the stream was not valid UTF-8 as a whole.
struct Output {
    std::string standard_output;
    std::string standard_error;
    std::optional<int> exit_code; // absent when a signal ended the tool
};

// Starts a thread for the given work; throws std::system_error when it cannot. The hub uses
// std::thread; tests pass one that fails on purpose, since a root test process cannot be
// denied a thread by resource limits.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

std::thread start_std_thread(std::function<void()> work);

// Runs a system tool by absolute path with the given arguments (no shell), standard input
// from the null device, and gives up on it after the time limit: the tool and whatever it
// started in its process group are killed and the tool reaped before this returns. Absent
// when the tool did not start, waiting on it failed, or it did not end within the limit.
// Throws Panic("failed to spawn thread: …") when a reader thread cannot be started.
std::optional<Output> run(const std::string& program, const std::vector<std::string>& arguments, TimeLimit time_limit,
    const ThreadStarter& start_thread = start_std_thread);

}
