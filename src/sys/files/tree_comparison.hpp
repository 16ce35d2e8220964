#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillfrost_hub {

// The first entry of `original` (as a path relative to it) that `copy` lacks or holds as
// something else: another kind of entry, a file of another size, a link with another target.
// Nothing when the copy holds the whole original. Links are compared, never followed; entries
// only the copy holds are not looked at. An original that cannot be walked gives the entry
// where the walk stopped. The walk holds a few dozen descriptors however deep the trees are,
// and no path longer than the roots' is ever handed to the system.
std::optional<std::string> first_difference(const std::filesystem::path& original, const std::filesystem::path& copy);

}
