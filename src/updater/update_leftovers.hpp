#pragma once

#include <filesystem>
#include <string>

namespace quillfrost_hub::updater {

// The names an update gives its temporary folders: the prefix, the process id, "-", and a
// random part. The id tells a later update whether the folder's owner still runs.
std::string update_folder_prefix_in_temporary();
std::string update_folder_prefix_beside(const std::filesystem::path& bundle);

// Removes the temporary folders of updates whose process has ended, in the temporary location
// and beside the bundle. Such a folder may hold the only copy of a former bundle, so they are
// removed only while the bundle itself is complete. A failed removal is left for the next time.
void remove_update_leftovers(const std::filesystem::path& bundle);

}
