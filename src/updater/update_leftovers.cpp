#include "updater/update_leftovers.hpp"

#include "sys/files/leftovers.hpp"
#include "sys/files/remove_tree.hpp"
#include "updater/app_bundle.hpp"

#include <cstdio>
#include <sys/stat.h>
#include <system_error>

namespace quillfrost_hub::updater {

namespace {

// What stood at the bundle's path when a former bundle went back: kept in the folder that
// held the former one, and cleared with it.
constexpr const char* set_aside_name = "incomplete_app";

bool is_folder(const std::filesystem::path& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool something_at(const std::filesystem::path& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// Puts the whole former bundle that a leftover folder holds back at the bundle's path, moving
// what stands there into the folder first. Each step is one rename, so a kill in between
// leaves both where the next update finds them again.
bool put_back(const std::filesystem::path& leftover, const std::filesystem::path& bundle)
{
    auto const former = leftover / former_bundle_name;
    auto const set_aside = leftover / set_aside_name;
    if (!is_folder(leftover) || !is_folder(former) || missing_bundle_part(former) || something_at(set_aside))
        return false;
    bool const occupied = something_at(bundle);
    if (occupied && std::rename(bundle.c_str(), set_aside.c_str()) != 0)
        return false;
    if (std::rename(former.c_str(), bundle.c_str()) == 0)
        return true;
    if (occupied)
        (void)std::rename(set_aside.c_str(), bundle.c_str());
    return false;
}

}

std::string update_folder_prefix_in_temporary(const std::filesystem::path& bundle)
{
    return "quillfrost-hub-update-" + path_mark(bundle) + "-";
}

std::string update_folder_prefix_beside(const std::filesystem::path& bundle)
{
    // For "/Applications/Hub.app" this gives ".Hub.app.update-".
    return "." + bundle.filename().string() + ".update-";
}

void remove_update_leftovers(const std::filesystem::path& bundle)
{
    auto folder = bundle.parent_path();
    auto leftovers = left_by_ended_processes(folder.empty() ? "." : folder, update_folder_prefix_beside(bundle));
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (!error) {
        auto in_temporary = left_by_ended_processes(temporary, update_folder_prefix_in_temporary(bundle));
        leftovers.insert(leftovers.end(), in_temporary.begin(), in_temporary.end());
    }
    if (missing_bundle_part(bundle)) {
        for (auto const& leftover : leftovers) {
            if (put_back(leftover, bundle))
                break;
        }
        if (missing_bundle_part(bundle))
            return;
    }
    for (auto const& leftover : leftovers)
        (void)remove_tree(leftover);
}

}
