/*
 * Starts the runner inside a private pid namespace through a testbed script, then reads from that
 * script's report what happened to the bystander process. A test asks first whether such a
 * namespace can be had, runs with the changed options and checks the outcome last.
 */
#include "support/reused_id.hpp"

#include "support/files.hpp"
#include "support/stand_in_tools.hpp"
#include "sys/process/process.hpp"

namespace quillfrost_hub::testing {

std::optional<std::string> reused_id_unavailable()
{
    // The probe does the very write the real run depends on, as unshare alone may succeed where
    // choosing the next id does not. The namespace ends with its shell, so the machine's own ids
    // are untouched.
    auto probe = run_process({ .program = "unshare",
        .arguments = { "--pid", "--fork", "--mount-proc", "sh", "-c", "echo 100 > /proc/sys/kernel/ns_last_pid" } });
    if (probe && probe->succeeded())
        return std::nullopt;
    return "no private pid namespace whose next id can be chosen here: " + (probe ? probe->standard_error : probe.message());
}

RunnerOptions with_bystander_at_reused_id(
    RunnerOptions options, const std::filesystem::path& tool_ids, const std::filesystem::path& report, bool kill_hub)
{
    // Replaces any wrapper already in the options; the environment and limits stay as given.
    options.wrapper
        = { "unshare", "--pid", "--fork", "--mount-proc", (source_dir() / "testbed" / "bystander-at-reused-id").string(),
              tool_ids.string(), report.string(), kill_hub ? "1" : "0" };
    return options;
}

Bystander bystander_outcome(const std::filesystem::path& report)
{
    auto const text = read_file(report);
    // The space belongs to the match: a report of the bare word, or an empty one, counts as not
    // placed.
    if (text.starts_with("survived "))
        return Bystander::Survived;
    if (text.starts_with("killed "))
        return Bystander::Killed;
    return Bystander::NotPlaced;
}

std::ostream& operator<<(std::ostream& stream, Bystander bystander)
{
    switch (bystander) {
    case Bystander::NotPlaced:
        return stream << "not placed";
    case Bystander::Survived:
        return stream << "survived";
    case Bystander::Killed:
        return stream << "killed";
    }
    return stream;
}

}
