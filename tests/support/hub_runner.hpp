#pragma once

// quillfrost-hub-invoke as the maker's engineers and scripts drive it: a config file, one
// command, its output streams and its exit status.

#include "sys/json/json.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub::testing {

struct RunnerOptions {
    // NAME=VALUE pairs set for the runner alone (through env): HOME, TMPDIR, the stand-ins' switches.
    std::vector<std::string> environment;
    // A program and its arguments that start the runner in turn (strace, setpriv).
    std::vector<std::string> wrapper;
    // An address-space limit (prlimit --as), as on a machine whose memory runs short.
    std::optional<size_t> address_space;
    // An open-file limit (prlimit --nofile), as for an app started from the Finder (256).
    std::optional<size_t> open_files;
};

struct RunnerRun {
    std::optional<int> exit_code; // absent when the runner did not end by itself
    std::vector<std::string> output_lines; // standard output; the last line is the result
    std::vector<std::string> error_lines; // standard error: events and log lines, in order
    std::string standard_output;
    std::string standard_error;

    // The last line of standard output: the result, or the error text, as JSON.
    std::string result() const;
    // The lines of standard error that are events ({"event":…,"payload":…}), in order.
    std::vector<std::string> events() const;
};

// Writes the runner's config, readable by every user so that a runner started as another one
// reads it too.
void write_runner_config(const std::filesystem::path& file, const Json& config);

// The whole command line, program first: [prlimit [--as=N] [--nofile=N] --] [env NAME=VALUE…] [wrapper…]
// quillfrost-hub-invoke --config FILE COMMAND ARGUMENTS.
std::vector<std::string> runner_command_line(const std::filesystem::path& config_file, const std::string& command,
    const std::string& arguments = "{}", const RunnerOptions& options = {});

// Runs the command to its end. A runner that cannot be started fails the test.
RunnerRun run_runner(const std::filesystem::path& config_file, const std::string& command, const std::string& arguments = "{}",
    const RunnerOptions& options = {});

// Writes the config to `config_file`, then runs the command.
RunnerRun run_runner(const Json& config, const std::filesystem::path& config_file, const std::string& command,
    const std::string& arguments = "{}", const RunnerOptions& options = {});

// Why the runner cannot be started as the unprivileged user (uid 65534) here, or nothing when
// it can: switching needs root and a working setpriv.
std::optional<std::string> unprivileged_user_unavailable();

// Whether strace can trace a program here, to inject faults and kills into the runner.
bool strace_can_trace();

}
