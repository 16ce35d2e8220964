/*
 * Runs the quillfrost-hub-invoke program as a child process and splits what it prints into lines,
 * from which a test takes the result (the last line of standard output) and the events (those
 * lines of standard error that have an event's shape). The configuration must be on disk before
 * the run, which the overload taking Json sees to. The probes at the end tell a test whether the
 * tools it depends on work here.
 */
#include "support/hub_runner.hpp"

#include "support/stand_in_tools.hpp"
#include "sys/process/process.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quillfrost_hub::testing {

namespace {

// A final newline adds no empty line, while blank lines between others are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Standard error may carry other text too, so parsing is told not to throw: a line that is not
// JSON gives a discarded value, which is no object. Exactly the two keys are accepted, so an
// object with a third one is not an event.
bool is_event(const std::string& line)
{
    auto document = Json::parse(line, nullptr, false);
    return document.is_object() && document.size() == 2 && document.contains("event") && document["event"].is_string()
        && document.contains("payload");
}

}

std::string RunnerRun::result() const
{
    return output_lines.empty() ? std::string() : output_lines.back();
}

std::vector<std::string> RunnerRun::events() const
{
    std::vector<std::string> events;
    for (auto const& line : error_lines) {
        if (is_event(line))
            events.push_back(line);
    }
    return events;
}

void write_runner_config(const std::filesystem::path& file, const Json& config)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << config.dump();
    std::filesystem::permissions(file, std::filesystem::perms(0644));
}

// Each prefix starts the one after it: prlimit, then env, then the wrapper, then the runner. The
// limits and variables therefore also apply to the wrapper.
std::vector<std::string> runner_command_line(const std::filesystem::path& config_file, const std::string& command,
    const std::string& arguments, const RunnerOptions& options)
{
    std::vector<std::string> command_line;
    if (options.address_space || options.open_files) {
        command_line.push_back("prlimit");
        if (options.address_space)
            command_line.push_back("--as=" + std::to_string(*options.address_space));
        if (options.open_files)
            command_line.push_back("--nofile=" + std::to_string(*options.open_files));
        // Ends prlimit's own options, so what follows is taken as the command to run.
        command_line.push_back("--");
    }
    if (!options.environment.empty()) {
        command_line.push_back("env");
        command_line.insert(command_line.end(), options.environment.begin(), options.environment.end());
    }
    command_line.insert(command_line.end(), options.wrapper.begin(), options.wrapper.end());
    command_line.insert(command_line.end(),
        { (binary_dir() / "quillfrost-hub-invoke").string(), "--config", config_file.string(), command, arguments });
    return command_line;
}

RunnerRun run_runner(const std::filesystem::path& config_file, const std::string& command, const std::string& arguments,
    const RunnerOptions& options)
{
    auto command_line = runner_command_line(config_file, command, arguments, options);
    auto ran = run_process({ .program = command_line.front(), .arguments = { command_line.begin() + 1, command_line.end() } });
    if (!ran) {
        ADD_FAILURE() << "cannot start " << command_line.front() << ": " << ran.message();
        return {};
    }
    // Braced initialisers are evaluated left to right, so the lines are split before the texts are
    // moved away.
    return { ran->exit_code, lines_of(ran->standard_output), lines_of(ran->standard_error), std::move(ran->standard_output),
        std::move(ran->standard_error) };
}

RunnerRun run_runner(const Json& config, const std::filesystem::path& config_file, const std::string& command,
    const std::string& arguments, const RunnerOptions& options)
{
    write_runner_config(config_file, config);
    return run_runner(config_file, command, arguments, options);
}

std::optional<std::string> unprivileged_user_unavailable()
{
    if (::geteuid() != 0)
        return "switching to the unprivileged user needs root";
    // Switching for real also finds a setpriv that is missing or a container that forbids the
    // change, which being root does not rule out.
    auto probe
        = run_process({ .program = "setpriv", .arguments = { "--reuid=65534", "--regid=65534", "--clear-groups", "true" } });
    if (!probe || !probe->succeeded())
        return "setpriv cannot switch to the unprivileged user";
    return std::nullopt;
}

bool strace_can_trace()
{
    // Tracing a trivial program shows that strace is installed and also that tracing is permitted.
    auto probe = run_process({ .program = "strace", .arguments = { "-qq", "-o", "/dev/null", "true" } });
    return probe && probe->succeeded();
}

}
