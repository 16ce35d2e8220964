#pragma once

#include <filesystem>
#include <string>

namespace quillfrost_hub::updater {

// The name under which the former bundle waits in an update's backup folder, while the update
// moves it and when a failed one keeps it.
inline constexpr const char* former_bundle_name = "current_app";

// The names an update gives its temporary folders: the prefix, the process id, "-", and a
// random part. The id tells a later update whether the folder's owner still runs. Folders
// beside the bundle carry its name; those in the temporary location, which every bundle's
// updates share, carry the mark of its path.
std::string update_folder_prefix_in_temporary(const std::filesystem::path& bundle);
std::string update_folder_prefix_beside(const std::filesystem::path& bundle);

// Clears what killed updates of this bundle left, in the temporary location and beside it;
// folders of other bundles are theirs to clear. Such a folder may hold the only copy of the
// former bundle: while the bundle itself is incomplete, a whole former bundle goes back in its
// place first, and when none can, every folder is kept. A failed removal is left for the next
// time.
void remove_update_leftovers(const std::filesystem::path& bundle);

}
