#include "commands/install/install_leftovers.hpp"

#include "commands/install/detach_image.hpp"
#include "commands/install/install_names.hpp"
#include "commands/install/open_app.hpp"
#include "sys/files/leftovers.hpp"
#include "sys/files/remove_tree.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
    // A mounted volume has a different device number from the folder around it; lstat keeps a link
    // at the mount point from being taken for one.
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
    // An empty mount point on the same device means nothing is attached, so no detach is run.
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

// A path that cannot be looked at may hold the app or not.
enum class AppPath { Empty, Taken, Unknown };

AppPath state_of(const std::filesystem::path& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0)
        return AppPath::Taken;
    return errno == ENOENT ? AppPath::Empty : AppPath::Unknown;
}

// What can go back as the app: a bundle folder that still has its Info.plist (a removal that
// was cut short leaves one without), or the link that stood at the app's path before.
bool whole_former_copy(const std::filesystem::path& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    if (S_ISLNK(status.st_mode))
        return true;
    struct stat info;
    return S_ISDIR(status.st_mode) && ::lstat((path / "Contents" / "Info.plist").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The names end in the nanosecond stamp of the install that made them, in decimal without
// leading zeros: the longer number, or the greater at the same length, is the later one.
bool made_later(const std::filesystem::path& first, const std::filesystem::path& second)
{
    auto stamp = [](const std::filesystem::path& path) {
        auto const name = path.filename().string();
        return name.substr(name.rfind('-') + 1);
    };
    auto const a = stamp(first);
    auto const b = stamp(second);
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

}

void settle_former_copies(const std::filesystem::path& destination, std::string_view name)
{
    auto former = left_by_ended_processes(destination, previous_copy_base(name) + "-");
    if (former.empty())
        return;
    auto const target = destination / bundle_name_of(name);
    auto const state = state_of(target);
    if (state == AppPath::Unknown)
        return;
    if (state == AppPath::Empty) {
        std::sort(former.begin(), former.end(), made_later);
        // One rename: a kill before it leaves the copy where this finds it again, after it the app.
        auto back = std::find_if(former.begin(), former.end(), [&](const std::filesystem::path& copy) {
            return whole_former_copy(copy) && std::rename(copy.c_str(), target.c_str()) == 0;
        });
        if (back == former.end())
            return;
        former.erase(back);
    }
    // Removing a copy that a program still runs from would take its files away under it.
    auto running = running_programs();
    if (!running)
        return;
    for (auto const& copy : former) {
        if (programs_inside(*running, copy).empty())
            (void)remove_tree(copy);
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
