#include "sys/remove_tree.hpp"

#include <sys/stat.h>

namespace quillfrost_hub {

namespace {

// Owner read, write and search on a folder (never through a link), so that its entries can be
// listed and unlinked. A folder we do not own keeps its mode; the removal then reports why.
void open_up_folder(const std::filesystem::path& folder)
{
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    if ((status.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(folder.c_str(), (status.st_mode & 07777) | S_IRWXU);
}

void open_up_tree(const std::filesystem::path& root)
{
    open_up_folder(root);
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(root, std::filesystem::directory_options::skip_permission_denied, error);
    for (std::filesystem::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        // Before the walk steps into a folder, so that a folder without read or search
        // permission can be listed.
        if (walk->is_directory(error) && !walk->is_symlink(error))
            open_up_folder(walk->path());
        error.clear();
    }
}

}

Result<void> remove_tree(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (!error)
        return {};
    open_up_tree(path);
    error.clear();
    std::filesystem::remove_all(path, error);
    if (error)
        return make_error(error.message());
    return {};
}

}
