#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quillfrost_hub {

// Whether a process with this id exists (one we may not signal counts).
bool process_running(pid_t pid);

// The entries of `folder` named "{prefix}{process id}-…" whose process has ended: what a killed
// process left behind. Entries of this process and of any running one are never among them;
// an id that another process has taken since keeps its entries until that one ends as well,
// which costs disk space for a while but never removes what is in use.
std::vector<std::filesystem::path> left_by_ended_processes(const std::filesystem::path& folder, std::string_view prefix);

}
