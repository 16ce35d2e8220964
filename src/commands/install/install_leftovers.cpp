#include "commands/install/install_leftovers.hpp"

#include "commands/install/detach_image.hpp"
#include "commands/install/install_names.hpp"
#include "sys/files/leftovers.hpp"
#include "sys/files/remove_tree.hpp"

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillfrost_hub {

namespace {

// An attached image is a volume of its own.
bool on_a_volume_of_its_own(const std::filesystem::path& working_folder, const std::filesystem::path& mount_point)
{
    struct stat folder;
    struct stat mount;
    return ::lstat(working_folder.c_str(), &folder) == 0 && ::lstat(mount_point.c_str(), &mount) == 0 && S_ISDIR(mount.st_mode)
        && folder.st_dev != mount.st_dev;
}

// The stand-in's image is a folder it filled. Either way nothing may be deleted through it: a
// removal would reach into the image, or stop half way.
bool still_mounted(const std::filesystem::path& working_folder, const std::filesystem::path& mount_point)
{
    if (on_a_volume_of_its_own(working_folder, mount_point))
        return true;
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::symlink_status(mount_point, error))
        && !std::filesystem::is_empty(mount_point, error) && !error;
}

// The image a killed install attached is detached before its working folder goes. Only a
// real folder of ours is looked into: the detach would reach through a link in the working
// folder's place into whatever it points at.
void remove_working_folder(const std::filesystem::path& working_folder, const InstallTools& tools)
{
    struct stat status;
    if (::lstat(working_folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()) {
        auto mount_point = working_folder / mount_point_name;
        if (still_mounted(working_folder, mount_point)) {
            detach_image(tools, mount_point);
            if (on_a_volume_of_its_own(working_folder, mount_point))
                return;
        }
    }
    (void)remove_tree(working_folder);
}

}

void remove_install_leftovers(const std::filesystem::path& destination, std::string_view name, const InstallTools& tools)
{
    for (auto const& staged : left_by_ended_processes(destination, staged_copy_base(name) + "-"))
        (void)remove_tree(staged);
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (error)
        return;
    for (auto const& working_folder : left_by_ended_processes(temporary, working_folder_base(destination) + "-"))
        remove_working_folder(working_folder, tools);
}

}
