#pragma once

#include "sys/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub {

enum class ChildStreams {
    Capture, // standard output and standard error each read into a text; standard input is the null device
    Inherit, // the hub's own standard output and standard error; standard input is the null device
    InheritAll, // all three standard streams are the hub's own
};

struct ProcessOptions {
    std::string program;                 // a plain name (searched on PATH) or a path
    std::vector<std::string> arguments;  // each passed as one argument, never through a shell
    ChildStreams streams { ChildStreams::Capture };
    // A folder searched before PATH for a plain program name (the stand-in tools on Linux).
    std::optional<std::filesystem::path> search_first;
};

struct ProcessResult {
    std::optional<int> exit_code;  // absent when a signal ended the child
    std::string standard_output;   // raw bytes; empty unless captured
    std::string standard_error;

    bool succeeded() const { return exit_code == 0; }
};

// Starts the child and waits for it. Fails only when the child cannot be started, with the
// operating system's description of why.
Result<ProcessResult> run_process(const ProcessOptions& options);

// Starts the child and forgets it: nothing waits for it on the caller's behalf, but a
// background reaper collects its exit status so that no zombie is left behind.
Result<void> spawn_detached(const ProcessOptions& options);

// The program path that would be started for a plain name, honouring search_first.
std::string resolve_program(const ProcessOptions& options);

// Bytes decoded as UTF-8 with invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Leading and trailing ASCII and Unicode white space removed.
std::string trim_white_space(std::string_view text);

// The same, as a view into the text, for callers that keep only a part of it.
std::string_view trim_white_space_view(std::string_view text);

}
