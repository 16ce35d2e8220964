/*
 * Checks whether a private memory file system can be mounted, and builds the shell wrapper that
 * runs the runner on one.
 */
#include "support/small_volume.hpp"

#include "sys/process/process.hpp"

namespace quillfrost_hub::testing {

std::optional<std::string> small_volume_unavailable(const std::filesystem::path& mount_point)
{
    std::filesystem::create_directories(mount_point);
    // Mounts for real, but in a mount namespace that goes away with the command, so nothing needs
    // unmounting.
    auto probe = run_process({ .program = "unshare",
        .arguments
        = { "-m", "--propagation", "private", "mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount_point.string() } });
    if (probe && probe->succeeded())
        return std::nullopt;
    return "a private memory file system cannot be mounted here: " + (probe ? probe->standard_error : probe.message());
}

RunnerOptions on_small_volume(const std::filesystem::path& mount_point, const std::filesystem::path& seed,
    const std::filesystem::path& after, const std::string& size, std::vector<std::string> environment)
{
    std::filesystem::create_directories(mount_point);
    std::filesystem::create_directories(after);
    // The shell takes its four settings and shifts them off, leaving the runner's command line in
    // "$@". Status 97 means the mount or the seeding failed and the runner never started. The copy
    // to `after` has to happen in this shell, as the volume vanishes with the namespace, and the
    // runner's status is saved first so that the copy does not replace it; a runner killed by
    // SIGKILL shows as 137.
    return { .environment = std::move(environment),
        .wrapper = { "unshare", "-m", "--propagation", "private", "sh", "-c",
            "volume=$1 seed=$2 after=$3 size=$4; shift 4\n"
            "mount -t tmpfs -o size=$size tmpfs \"$volume\" && cp -a \"$seed/.\" \"$volume/\" || exit 97\n"
            "\"$@\"; status=$?\n"
            "cp -a \"$volume/.\" \"$after/\"; exit $status",
            "sh", mount_point.string(), seed.string(), after.string(), size } };
}

}
