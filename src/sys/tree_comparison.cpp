/*
 * Compares a directory tree with its copy by walking the original and looking up each relative
 * path under the copy. The metadata of each pair decides whether they match; file contents are not
 * read. The walk stops at the first mismatch or error.
 */
#include "sys/tree_comparison.hpp"

#include <sys/stat.h>
#include <system_error>

namespace quillfrost_hub {

namespace {

std::optional<std::string> link_target(const std::filesystem::path& link)
{
    std::error_code error;
    auto target = std::filesystem::read_symlink(link, error);
    if (error)
        return std::nullopt;
    return target.string();
}

bool same_entry(const std::filesystem::path& original, const std::filesystem::path& copy)
{
    struct stat first;
    struct stat second;
    if (::lstat(original.c_str(), &first) != 0 || ::lstat(copy.c_str(), &second) != 0)
        return false;
    if ((first.st_mode & S_IFMT) != (second.st_mode & S_IFMT))
        return false;
    if (S_ISREG(first.st_mode))
        return first.st_size == second.st_size;
    if (S_ISLNK(first.st_mode)) {
        // Requiring the first target to be present keeps two unreadable links from counting as
        // equal.
        auto first_target = link_target(original);
        return first_target && first_target == link_target(copy);
    }
    // Directories match by kind alone here; the walk visits their entries one by one.
    return true;
}

}

std::optional<std::string> first_difference(const std::filesystem::path& original, const std::filesystem::path& copy)
{
    if (!same_entry(original, copy))
        return ".";
    std::string reached = ".";
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(original, error);
    for (std::filesystem::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        // Kept outside the loop so that a failed increment can still report the last entry
        // reached; if the walk cannot even start, that is ".".
        reached = walk->path().lexically_relative(original).string();
        if (!same_entry(walk->path(), copy / reached))
            return reached;
    }
    if (error)
        return reached;
    return std::nullopt;
}

}
