/*
 * Names the temporary folders of updates and removes those left by ended processes, both beside
 * the bundle and in the temporary location.
 */
#include "updater/update_leftovers.hpp"

#include "sys/leftovers.hpp"
#include "sys/remove_tree.hpp"
#include "updater/app_bundle.hpp"

#include <system_error>

namespace quillfrost_hub::updater {

std::string update_folder_prefix_in_temporary()
{
    return "quillfrost-hub-update-";
}

std::string update_folder_prefix_beside(const std::filesystem::path& bundle)
{
    // For "/Applications/Hub.app" this gives ".Hub.app.update-".
    return "." + bundle.filename().string() + ".update-";
}

void remove_update_leftovers(const std::filesystem::path& bundle)
{
    if (missing_bundle_part(bundle))
        return;
    auto folder = bundle.parent_path();
    // A bundle given as a bare name has an empty parent path, so "." is searched.
    auto leftovers = left_by_ended_processes(folder.empty() ? "." : folder, update_folder_prefix_beside(bundle));
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    // Without a temporary location, the folders beside the bundle are still removed.
    if (!error) {
        auto in_temporary = left_by_ended_processes(temporary, update_folder_prefix_in_temporary());
        leftovers.insert(leftovers.end(), in_temporary.begin(), in_temporary.end());
    }
    for (auto const& leftover : leftovers)
        (void)remove_tree(leftover);
}

}
