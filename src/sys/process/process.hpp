#pragma once

#include "sys/process/joining_thread.hpp"
#include "sys/result.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillfrost_hub {

enum class ChildStreams {
    Capture, // standard output and standard error each read into a text; standard input is the null device
    Inherit, // the hub's own standard output and standard error; standard input is the null device
    InheritAll, // all three standard streams are the hub's own
};

enum class ProgramLookup {
    // A plain name is searched on PATH (after search_first); a file that is executable but
    // no program is run by the shell, as execvp does.
    SearchPath,
    // The program is taken as the path it is, relative ones from the working folder, and
    // must be a program itself.
    ExactPath,
};

enum class ProcessGroup {
    Shared, // the hub's own
    // A group of its own, so that a time-out kills whatever the child started too and no
    // leftover helper keeps the output pipes open.
    Own,
};

enum class SignalState {
    Inherited, // the starting thread's signal mask and the hub's dispositions
    Reset, // no signal blocked and SIGPIPE at its default, whatever the hub has set
};

enum class LeadingWhiteSpace {
    Kept,
    // Not kept, so that a child padding its answer with it cannot push the answer past the
    // capture limit.
    Dropped,
};

enum class TextCheck {
    None, // the bytes as read
    // Kept only when the whole stream, the bytes past the limit included, is well-formed
    // UTF-8, and then cut at the end of a character; empty otherwise.
    WholeStreamUtf8,
};

// The most of one stream that a run keeps: far more than any tool's answer, and little
// enough that a child printing without end costs no more than this. The rest is read and
// dropped, so that the child does not stall on a full pipe.
inline constexpr size_t longest_capture = 16 * 1024 * 1024;

// How long captured streams are still read once the child has ended, time limit or not. What
// the child wrote before its end is in the pipes by then (a pipe holds no more than a few
// pages, and the readers drain it all along), so this is plenty on a loaded machine; whatever
// the child started and left holding the pipes delays the run by no more than this. Then
// reading stops, the child's group (when it has its own) is killed, and the run counts as
// ended: its exit status decides.
inline constexpr std::chrono::seconds output_grace { 2 };

struct ProcessOptions {
    std::string program; // a plain name (searched on PATH) or a path
    std::vector<std::string> arguments; // each passed as one argument, never through a shell
    ChildStreams streams { ChildStreams::Capture };
    // A folder searched before PATH for a plain program name (the stand-in tools on Linux).
    std::optional<std::filesystem::path> search_first;
    ProgramLookup lookup { ProgramLookup::SearchPath };
    // Past it the child (and its group, when it has its own) is killed and reaped, and the
    // result says it timed out. None: the run waits for as long as the child takes.
    std::optional<std::chrono::nanoseconds> time_limit;
    ProcessGroup group { ProcessGroup::Shared };
    SignalState signals { SignalState::Inherited };
    // For captured streams: each is read on a reader thread of its own, started here.
    size_t capture_limit { longest_capture };
    LeadingWhiteSpace leading_white_space { LeadingWhiteSpace::Kept };
    TextCheck text_check { TextCheck::None };
    ThreadStarter start_thread { start_std_thread };
};

struct ProcessResult {
    std::optional<int> exit_code; // absent when a signal ended the child, or it timed out
    std::string standard_output; // raw bytes; empty unless captured
    std::string standard_error;
    bool timed_out { false }; // killed at the time limit; the texts are what came before

    bool succeeded() const { return !timed_out && exit_code == 0; }
};

// Starts the child and waits for it. Fails when the child cannot be started or waited for,
// with the operating system's description of why, and when a reader thread cannot be
// started ("Failed to start a thread: …"); in both later cases the child is killed and reaped
// first. An exception other than std::system_error from options.start_thread passes on, also
// after the child is killed and reaped. The child ends with the hub, however the hub ends
// (killed included): on Linux through a signal at the parent's death, elsewhere through the
// tool watcher (sys/tool_watcher.hpp). The child is reaped only once nothing is left to
// signal, its group included, and the watcher has dropped it: no id the system may have
// handed out again is ever signalled by the hub or listed by the watcher. A child that
// something else reaps (a hub that ignores SIGCHLD) is not signalled either; the run fails.
Result<ProcessResult> run_process(const ProcessOptions& options);

// Starts the child and forgets it: nothing waits for it on the caller's behalf, but a
// background reaper collects its exit status so that no zombie is left behind. Only the
// program, arguments, streams (never captured), search folder, group and signals apply.
Result<void> spawn_detached(const ProcessOptions& options);

// The program path that would be started for a plain name, honouring search_first.
std::string resolve_program(const ProcessOptions& options);

}
