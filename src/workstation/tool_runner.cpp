/*
 * Runs one system tool through run_process with fixed settings and reduces the outcome to an
 * Output, or to nothing when there is no finished run.
 */
#include "workstation/tool_runner.hpp"

#include "sys/process/joining_thread.hpp"

namespace quillfrost_hub::workstation {

std::optional<Output> run(const std::string& program, const std::vector<std::string>& arguments, TimeLimit time_limit,
    const ThreadStarter& start_thread)
{
    // start_thread is captured by reference, so the wrapper may be used only while this call
    // lasts.
    auto ran = run_process({
        .program = program,
        .arguments = arguments,
        .streams = ChildStreams::Capture,
        .lookup = ProgramLookup::ExactPath,
        .time_limit = time_limit,
        .group = ProcessGroup::Own,
        .signals = SignalState::Reset,
        .capture_limit = longest_capture,
        // Every rule that reads the texts skips white space before the first word.
        .leading_white_space = LeadingWhiteSpace::Dropped,
        .text_check = TextCheck::WholeStreamUtf8,
        .start_thread = [&](std::function<void()> work) { return start_thread_or_panic(std::move(work), start_thread); },
    });
    // Text printed before a time-out is dropped too, so a rule never judges a run that was cut
    // short by the limit.
    if (!ran || ran->timed_out)
        return std::nullopt;
    // A non-zero exit code is still a result; each parsing rule decides what it means.
    return Output { std::move(ran->standard_output), std::move(ran->standard_error), ran->exit_code };
}

}
