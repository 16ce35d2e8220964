#include "commands/install/open_app.hpp"

#include <string>
#include <sys/stat.h>

namespace quillfrost_hub {

namespace {

// Folders are told apart by the file system's own identity, not by their paths: the path a
// program was started by may differ from ours in links, in "..", or in letter case on a volume
// that ignores it, and still name the same folder.
struct FolderIdentity {
    dev_t device;
    ino_t inode;

    bool operator==(const FolderIdentity&) const = default;
};

bool lies_inside(const std::filesystem::path& executable, const FolderIdentity& folder)
{
    // The program file itself may be gone (Linux then reports its path with " (deleted)"): the
    // folders above it tell where it ran from.
    auto at = executable.lexically_normal().parent_path();
    while (!at.empty()) {
        struct stat status;
        if (::stat(at.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
            && FolderIdentity { status.st_dev, status.st_ino } == folder)
            return true;
        auto above = at.parent_path();
        if (above == at)
            break;
        at = std::move(above);
    }
    return false;
}

}

std::vector<RunningProgram> programs_inside(const std::vector<RunningProgram>& programs, const std::filesystem::path& bundle)
{
    std::vector<RunningProgram> inside;
    struct stat status;
    if (::lstat(bundle.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return inside;
    FolderIdentity const folder { status.st_dev, status.st_ino };
    for (auto const& program : programs) {
        if (lies_inside(program.executable, folder))
            inside.push_back(program);
    }
    return inside;
}

Result<void> refuse_while_open(const std::filesystem::path& bundle, std::string_view name)
{
    std::string const app(name);
    auto running = running_programs();
    if (!running)
        return make_error("Could not tell whether " + app + " is open: " + running.message());
    if (!programs_inside(*running, bundle).empty())
        return make_error(app + " is open. Quit " + app + ", then install again.");
    return {};
}

}
