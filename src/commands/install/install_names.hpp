#pragma once

#include "sys/files/leftovers.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillfrost_hub {

// The names an installation gives what it makes; unique_path adds "-{process id}-{stamp}" to
// the bases, and a later installation reads the process id back to find what a killed one left.
inline constexpr const char* mount_point_name = "volume";

// Working folders of installs into every applications folder lie side by side in the
// temporary folder: each carries the mark of its destination.
inline std::string working_folder_base(const std::filesystem::path& destination)
{
    return "quillfrost-install-" + path_mark(destination);
}

inline std::string bundle_name_of(std::string_view name)
{
    return std::string(name) + ".app";
}

inline std::string staged_copy_base(std::string_view name)
{
    return "." + bundle_name_of(name) + ".installing";
}

inline std::string previous_copy_base(std::string_view name)
{
    return "." + bundle_name_of(name) + ".previous";
}

}
