#include "sys/files/leftovers.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>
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
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-' || pid <= 0)
        return std::nullopt;
    return pid;
}

// The path the system reaches when it opens this one: the real path of its folder, where ".."
// undoes what a link did and not what the spelling shows, joined with its own last name, which
// is not followed (a link there is what the command works on). Of a folder that does not exist
// yet, its existing part is resolved and the rest taken as spelled.
std::filesystem::path resolved_path(const std::filesystem::path& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error)
        return path.lexically_normal();
    // "/a/b/" names what "/a/b" names.
    while (!absolute.has_filename() && absolute.has_relative_path())
        absolute = absolute.parent_path();
    auto const name = absolute.filename();
    if (name == "." || name == ".." || !absolute.has_relative_path()) {
        auto whole = std::filesystem::weakly_canonical(absolute, error);
        return error ? absolute.lexically_normal() : whole;
    }
    auto folder = std::filesystem::weakly_canonical(absolute.parent_path(), error);
    if (error)
        return absolute.lexically_normal();
    return folder / name;
}

}

bool process_running(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string path_mark(const std::filesystem::path& path)
{
    auto const text = resolved_path(path).string();
    // FNV-1a, 64 bits: written out because its value has to stay the same across compilers
    // and versions, which std::hash does not promise. It only tells our own paths apart.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::vector<std::filesystem::path> left_by_ended_processes(const std::filesystem::path& folder, std::string_view prefix)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        auto owner = owner_of(entry->path().filename().string(), prefix);
        if (!owner || *owner == ::getpid() || process_running(*owner))
            continue;
        // In a temporary folder that every user shares, anyone may give an entry our name.
        struct stat status;
        if (::lstat(entry->path().c_str(), &status) == 0 && status.st_uid == ::geteuid())
            found.push_back(entry->path());
    }
    return found;
}

}
