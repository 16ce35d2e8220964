/*
 * Joins the base, the process id and the clock into a path inside the folder; nothing is created
 * on disk.
 */
#include "commands/install/unique_path.hpp"

#include <chrono>
#include <string>
#include <unistd.h>

namespace quillfrost_hub {

std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view base)
{
    auto since_epoch
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 counts below zero, which becomes 0 here.
    auto nanoseconds = since_epoch < 0 ? 0ull : static_cast<unsigned long long>(since_epoch);
    return folder / (std::string(base) + "-" + std::to_string(getpid()) + "-" + std::to_string(nanoseconds));
}

}
