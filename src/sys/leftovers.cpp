/*
 * Finds what ended processes left in a folder by reading the process id out of each entry's name
 * and asking the system whether that process still exists; nothing is deleted here.
 */
#include "sys/leftovers.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <optional>
#include <string>
#include <unistd.h>

namespace quillfrost_hub {

namespace {

// The process id of "{prefix}{digits}-…", when the name has that form.
std::optional<pid_t> owner_of(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix))
        return std::nullopt;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // With the prefix "tmp-", "tmp-42-a" gives 42, while "tmp-42" and "tmp-x-a" give nothing. Zero
    // and negative ids are refused because kill would take them for process groups.
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-' || pid <= 0)
        return std::nullopt;
    return pid;
}

}

bool process_running(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::vector<std::filesystem::path> left_by_ended_processes(const std::filesystem::path& folder, std::string_view prefix)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        auto owner = owner_of(entry->path().filename().string(), prefix);
        if (owner && *owner != ::getpid() && !process_running(*owner))
            found.push_back(entry->path());
    }
    return found;
}

}
