#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quillfrost_hub {

// Whether a process with this id exists (one we may not signal counts).
bool process_running(pid_t pid);

// Sixteen hexadecimal digits that stand for a path in the names of the temporary folders made
// for it: the path the system resolves (the real path of its folder, joined with its last
// name, which is not followed), so that two spellings of one path share a mark and two paths
// never do. Folders made for every bundle and every applications folder lie side by side in
// the temporary folder; a later command finds those of its own path by this mark, and leaves
// the others to theirs. The same path gives the same mark in every version of the hub, as long
// as the links on the way to it stay as they are.
std::string path_mark(const std::filesystem::path& path);

// The entries of `folder` named "{prefix}{process id}-…" whose process has ended and that
// belong to this user: what a killed process left behind. Entries of this process and of any
// running one are never among them; an id that another process has taken since keeps its
// entries until that one ends as well, which costs disk space for a while but never removes
// what is in use. An entry is judged as it is, a link as a link.
std::vector<std::filesystem::path> left_by_ended_processes(const std::filesystem::path& folder, std::string_view prefix);

}
