#include "commands/install/detach_image.hpp"

#include "sys/process/process.hpp"

namespace quillfrost_hub {

namespace {

bool run_detach(const InstallTools& tools, std::vector<std::string> arguments)
{
    auto detached = run_process({ .program = "hdiutil",
        .arguments = std::move(arguments),
        .streams = ChildStreams::Inherit,
        .search_first = tools.search_first,
        .time_limit = tools.time_limits.detach });
    return detached && detached->succeeded();
}

}

void detach_image(const InstallTools& tools, const std::filesystem::path& mount_point)
{
    if (run_detach(tools, { "detach", mount_point.string(), "-quiet" }))
        return;
    // A volume is often still busy for a moment after the copy; forcing is the fallback,
    // and a volume left attached does not change the outcome.
    (void)run_detach(tools, { "detach", mount_point.string(), "-force", "-quiet" });
}

}
