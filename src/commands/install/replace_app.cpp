/*
 * Puts a staged bundle at the app's path by renaming, never by copying: a plain rename when
 * nothing is there, else an exchange of the two paths, else two renames by way of the previous
 * name.
 */
#include "commands/install/replace_app.hpp"

#include "sys/files/path_exchange.hpp"
#include "sys/files/remove_tree.hpp"
#include "sys/os_error.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfrost_hub {

namespace {

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return make_error(os_description(errno));
    return {};
}

// A clean-up that fails does not change the outcome.
void remove_quietly(const std::filesystem::path& path)
{
    (void)remove_tree(path);
}

}

Result<void> replace_app(const std::filesystem::path& staged, const std::filesystem::path& target,
    const std::filesystem::path& previous, PathExchange exchange)
{
    struct stat installed;
    // Not following links makes a dangling link count as installed too, so the link itself is
    // replaced.
    if (::lstat(target.c_str(), &installed) != 0) {
        auto placed = rename_path(staged, target);
        if (!placed)
            return make_error("Could not put the new app in place: " + placed.message());
        return {};
    }

    if (exchange == PathExchange::WhereSupported && exchange_paths(staged, target)) {
        // The staged name now holds the old bundle (or the old link, removed as a link).
        remove_quietly(staged);
        return {};
    }

    // A rename cannot replace a folder that has contents, so the old app moves first. A kill
    // before the next rename leaves the target empty, and settle_former_copies looks for the app
    // under the previous name.
    auto moved_aside = rename_path(target, previous);
    if (!moved_aside)
        return make_error("Could not move the installed app aside: " + moved_aside.message());
    auto placed = rename_path(staged, target);
    if (!placed) {
        (void)rename_path(previous, target);
        return make_error("Could not put the new app in place: " + placed.message());
    }
    remove_quietly(previous);
    return {};
}

}
