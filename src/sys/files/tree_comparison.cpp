#include "sys/files/tree_comparison.hpp"

#include "sys/process/file_descriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillfrost_hub {

namespace {

// How many folders of each tree are held open at once. A bundle may be nested far deeper than
// an app started from the Finder has descriptors (256), and deeper than the longest path the
// Mac accepts, so folders are reached from their parent's descriptor and the ones above this
// many levels are closed, then opened again, name by name, when the walk comes back to them.
constexpr size_t open_levels = 16;

int open_folder_at(int folder, const char* name)
{
    return ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct FolderStreamCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};
using FolderStream = std::unique_ptr<DIR, FolderStreamCloser>;

// The names in a folder, sorted so that the first difference is the same on every run.
std::optional<std::vector<std::string>> entry_names(int folder)
{
    // The stream takes its own descriptor, so the folder's stays usable after it is closed.
    FileDescriptor own(open_folder_at(folder, "."));
    if (!own.valid())
        return std::nullopt;
    FolderStream stream(::fdopendir(own.get()));
    if (!stream)
        return std::nullopt;
    own.release();
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        auto const* entry = ::readdir(stream.get());
        if (!entry)
            break;
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    if (errno != 0)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> link_target_at(int folder, const char* name, off_t announced)
{
    // A link's size is the length of its target on the Mac and on Linux, but some file
    // systems announce none, so a full buffer is taken as a sign of more.
    std::string target(static_cast<size_t>(std::max<off_t>(announced, 255)) + 1, '\0');
    while (true) {
        auto length = ::readlinkat(folder, name, target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

bool same_status(const struct stat& first, const struct stat& second)
{
    if ((first.st_mode & S_IFMT) != (second.st_mode & S_IFMT))
        return false;
    if (S_ISREG(first.st_mode))
        return first.st_size == second.st_size;
    return true;
}

// One entry of both trees, never followed: `original_folder` and `copy_folder` hold it.
bool same_entry_at(int original_folder, int copy_folder, const char* name, struct stat& original)
{
    struct stat copy;
    if (::fstatat(original_folder, name, &original, AT_SYMLINK_NOFOLLOW) != 0
        || ::fstatat(copy_folder, name, &copy, AT_SYMLINK_NOFOLLOW) != 0 || !same_status(original, copy))
        return false;
    if (S_ISLNK(original.st_mode)) {
        auto original_target = link_target_at(original_folder, name, original.st_size);
        return original_target && original_target == link_target_at(copy_folder, name, copy.st_size);
    }
    return true;
}

// A folder of the walk: its name in its parent, the entries still to look at, and the two
// trees' descriptors while it is among the deepest `open_levels` folders.
struct Level {
    std::string name;
    std::vector<std::string> entries;
    size_t next { 0 };
    FileDescriptor original;
    FileDescriptor copy;
};

class TreeWalk {
public:
    TreeWalk(const std::filesystem::path& original, const std::filesystem::path& copy)
        : m_original_root(original)
        , m_copy_root(copy)
    {
    }

    std::optional<std::string> first_difference()
    {
        Level root;
        root.original = FileDescriptor(::open(m_original_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        root.copy = FileDescriptor(::open(m_copy_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!root.original.valid() || !root.copy.valid())
            return ".";
        auto names = entry_names(root.original.get());
        if (!names)
            return ".";
        root.entries = std::move(*names);
        m_levels.push_back(std::move(root));

        while (!m_levels.empty()) {
            auto& level = m_levels.back();
            if (level.next == level.entries.size()) {
                m_levels.pop_back();
                continue;
            }
            // A copy: the descent below may move the levels.
            auto const name = level.entries[level.next++];
            if (!level.original.valid() && !reopen(m_levels.size() - 1))
                return relative_path();
            struct stat original;
            if (!same_entry_at(level.original.get(), level.copy.get(), name.c_str(), original))
                return relative_path(name);
            if (S_ISDIR(original.st_mode) && !descend(name))
                return relative_path(name);
        }
        return std::nullopt;
    }

private:
    bool descend(const std::string& name)
    {
        auto const& parent = m_levels.back();
        Level child;
        child.name = name;
        child.original = FileDescriptor(open_folder_at(parent.original.get(), name.c_str()));
        child.copy = FileDescriptor(open_folder_at(parent.copy.get(), name.c_str()));
        if (!child.original.valid() || !child.copy.valid())
            return false;
        auto names = entry_names(child.original.get());
        if (!names)
            return false;
        child.entries = std::move(*names);
        m_levels.push_back(std::move(child));
        // The root stays open: every closed folder is found again from it.
        if (m_levels.size() > open_levels + 1) {
            auto& above = m_levels[m_levels.size() - 1 - open_levels];
            above.original.reset();
            above.copy.reset();
        }
        return true;
    }

    // Opens the folders of the `open_levels` levels that end at `index` again, from the
    // deepest folder above them that is still open.
    bool reopen(size_t index)
    {
        size_t open = index;
        while (!m_levels[open].original.valid())
            --open;
        size_t const first_kept = index + 1 > open_levels ? index + 1 - open_levels : 0;
        for (size_t at = open + 1; at <= index; ++at) {
            auto& parent = m_levels[at - 1];
            auto& level = m_levels[at];
            level.original = FileDescriptor(open_folder_at(parent.original.get(), level.name.c_str()));
            level.copy = FileDescriptor(open_folder_at(parent.copy.get(), level.name.c_str()));
            if (!level.original.valid() || !level.copy.valid())
                return false;
            // Only the root and the deepest levels are kept, so the reopening holds no more than
            // the walk down did.
            if (at - 1 > 0 && at - 1 < first_kept) {
                parent.original.reset();
                parent.copy.reset();
            }
        }
        return true;
    }

    // The path below the roots of the folder being walked, and of its entry `name` when given.
    std::string relative_path(const std::string& name = "") const
    {
        std::string path;
        for (size_t at = 1; at < m_levels.size(); ++at)
            path += m_levels[at].name + "/";
        path += name;
        if (path.empty())
            return ".";
        if (path.back() == '/')
            path.pop_back();
        return path;
    }

    std::filesystem::path m_original_root;
    std::filesystem::path m_copy_root;
    std::vector<Level> m_levels;
};

}

std::optional<std::string> first_difference(const std::filesystem::path& original, const std::filesystem::path& copy)
{
    struct stat first;
    struct stat second;
    if (::lstat(original.c_str(), &first) != 0 || ::lstat(copy.c_str(), &second) != 0 || !same_status(first, second))
        return ".";
    if (S_ISLNK(first.st_mode)) {
        auto original_target = link_target_at(AT_FDCWD, original.c_str(), first.st_size);
        if (!original_target || original_target != link_target_at(AT_FDCWD, copy.c_str(), second.st_size))
            return ".";
    }
    if (!S_ISDIR(first.st_mode))
        return std::nullopt;
    return TreeWalk(original, copy).first_difference();
}

}
