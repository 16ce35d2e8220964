/*
 * Runs codesign on a bundle against a requirement built from the team id, and gives each of its
 * three failures an error text of its own: it did not start, it ran out of time, or it refused the
 * bundle.
 */
#include "commands/install/verify_team_signature.hpp"

#include "sys/process/process.hpp"
#include "sys/process/time_limit_text.hpp"
#include "sys/text/text.hpp"
#include "sys/text/utf8.hpp"

namespace quillfrost_hub {

std::string team_requirement(const std::string& team_id)
{
    // The leading "=" tells codesign that the argument is the requirement, not a file.
    return "=anchor apple generic and certificate leaf[subject.OU] = \"" + team_id + "\"";
}

Result<void> verify_team_signature(const std::filesystem::path& bundle, const InstallTools& tools)
{
    auto checked = run_process({
        .program = "codesign",
        .arguments = { "--verify", "--deep", "--strict", "-R", team_requirement(tools.team_id), bundle.string() },
        .streams = ChildStreams::Capture,
        .search_first = tools.search_first,
        .time_limit = tools.time_limits.publisher_check,
    });
    if (!checked)
        return make_error("codesign failed to start: " + checked.message());
    // Tested before the exit status, so that a codesign stopped by the limit is reported as an
    // unfinished check, not as an app with a wrong signature.
    if (checked->timed_out)
        return make_error(
            "Failed to check the app's signature: " + did_not_end_within("codesign", tools.time_limits.publisher_check));
    if (!checked->succeeded())
        return make_error(
            "The downloaded app is not signed by Quillfrost: " + trim_white_space(lossy_utf8(checked->standard_error)));
    return {};
}

}
