#include "sys/files/remove_tree.hpp"

#include "sys/files/mount_boundary.hpp"
#include "sys/os_error.hpp"
#include "sys/process/file_descriptor.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillfrost_hub {

namespace {

// O_NOFOLLOW: a link put in a folder's place between looking and opening is refused, not
// followed.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool same_file(const struct stat& first, const struct stat& second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool opened_up(const struct stat& status)
{
    return (status.st_mode & S_IRWXU) == S_IRWXU;
}

mode_t opened_up_mode(const struct stat& status)
{
    return (status.st_mode & 07777) | S_IRWXU;
}

// The names in an open folder, read through a descriptor of its own so that the folder's
// stays usable and the listing's is closed before the walk goes on.
std::optional<std::vector<std::string>> names_in(int folder, int& error_number)
{
    int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        error_number = errno;
        return std::nullopt;
    }
    DIR* stream = ::fdopendir(listing);
    if (stream == nullptr) {
        error_number = errno;
        ::close(listing);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        auto const* entry = ::readdir(stream);
        if (entry == nullptr)
            break;
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    error_number = errno;
    ::closedir(stream);
    if (error_number != 0)
        return std::nullopt;
    return names;
}

// Whether an open descriptor is the file that was looked at before.
bool is(const FileDescriptor& descriptor, const struct stat& expected)
{
    struct stat status;
    return descriptor.valid() && ::fstat(descriptor.get(), &status) == 0 && same_file(status, expected);
}

// One folder on the way down: what it is, the names it held when it was entered, and whether
// something in it stays (then so does the folder).
struct Level {
    std::string name;
    struct stat status;
    std::vector<std::string> names;
    size_t next { 0 };
    bool keeps_something { false };
};

struct Entered {
    FileDescriptor folder;
    Level level;
};

// Removes a tree that lies on one device and belongs to this user, one folder at a time and
// never through a link. Only the folder being emptied is open: going down closes the folder
// above, and coming back up reopens it through "..", checked to be the folder that was left,
// so that a tree of any depth needs three descriptors.
class TreeRemoval {
public:
    explicit TreeRemoval(dev_t device)
        : m_device(device)
        , m_user(::geteuid())
    {
    }

    void remove(int parent, const std::string& name, const struct stat& status)
    {
        if (!S_ISDIR(status.st_mode)) {
            unlink(parent, name, 0);
            return;
        }
        if (!may_enter(parent, name, status)) {
            unlink(parent, name, AT_REMOVEDIR);
            return;
        }
        auto top = enter(parent, name, status);
        if (!top)
            return;
        std::vector<Level> levels;
        levels.push_back(std::move(top->level));
        FileDescriptor folder = std::move(top->folder);
        while (!levels.empty()) {
            if (levels.back().next < levels.back().names.size()) {
                auto below = handle_next(folder.get(), levels.back());
                if (below) {
                    folder = std::move(below->folder);
                    levels.push_back(std::move(below->level));
                }
                continue;
            }
            auto done = std::move(levels.back());
            levels.pop_back();
            if (levels.empty()) {
                folder.reset();
                if (!done.keeps_something)
                    unlink(parent, done.name, AT_REMOVEDIR);
                return;
            }
            FileDescriptor above(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!is(above, levels.back().status)) {
                // Moved while it was emptied: whatever ".." is now is not ours to go on in.
                note(above.valid() ? ESTALE : errno);
                return;
            }
            folder = std::move(above);
            if (done.keeps_something || !unlink(folder.get(), done.name, AT_REMOVEDIR))
                levels.back().keeps_something = true;
        }
    }

    Result<void> outcome() const
    {
        if (m_failure)
            return make_error(os_description(*m_failure));
        return {};
    }

private:
    // Takes the next name of the folder: removes a file, a link or a folder not to be entered
    // right away, and gives a folder to go down into.
    std::optional<Entered> handle_next(int folder, Level& level)
    {
        auto const& name = level.names[level.next++];
        struct stat status;
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                note(errno);
                level.keeps_something = true;
            }
            return std::nullopt;
        }
        if (!S_ISDIR(status.st_mode) || !may_enter(folder, name, status)) {
            if (!unlink(folder, name, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0))
                level.keeps_something = true;
            return std::nullopt;
        }
        auto below = enter(folder, name, status);
        if (!below)
            level.keeps_something = true;
        return below;
    }

    // A folder of another user, or a mounted volume, is left as it is; an empty one still goes.
    bool may_enter(int folder, const std::string& name, const struct stat& status) const
    {
        return status.st_uid == m_user && !mounted_at(folder, name.c_str(), status, m_device);
    }

    // Opens a folder that was looked at, giving it owner read, write and search permission
    // when it lacks them: bundles carry read-only folders, whose entries could not be listed
    // or unlinked otherwise. The mode changes on what was opened without following a link, or
    // on the entry itself, never on what a link points at.
    std::optional<Entered> enter(int parent, const std::string& name, const struct stat& status)
    {
        FileDescriptor folder(::openat(parent, name.c_str(), folder_flags));
        if (!folder.valid() && errno == EACCES && !opened_up(status)
            && ::fchmodat(parent, name.c_str(), opened_up_mode(status), AT_SYMLINK_NOFOLLOW) == 0)
            folder.reset(::openat(parent, name.c_str(), folder_flags));
        if (!is(folder, status)) {
            note(folder.valid() ? ESTALE : errno);
            return std::nullopt;
        }
        if (!opened_up(status) && ::fchmod(folder.get(), opened_up_mode(status)) != 0) {
            note(errno);
            return std::nullopt;
        }
        int error_number = 0;
        auto names = names_in(folder.get(), error_number);
        if (!names) {
            note(error_number);
            return std::nullopt;
        }
        return Entered { std::move(folder), Level { name, status, std::move(*names) } };
    }

    bool unlink(int folder, const std::string& name, int flags)
    {
        if (::unlinkat(folder, name.c_str(), flags) == 0 || errno == ENOENT)
            return true;
        note(errno);
        return false;
    }

    void note(int error_number)
    {
        if (!m_failure)
            m_failure = error_number;
    }

    dev_t m_device;
    uid_t m_user;
    std::optional<int> m_failure;
};

}

Result<void> remove_tree(const std::filesystem::path& path)
{
    auto target = path;
    while (!target.has_filename() && target.has_relative_path())
        target = target.parent_path();
    auto const name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return make_error(os_description(EINVAL));
    auto const folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // The folder the tree lies in is the caller's to name, links and all; from the tree's own
    // name down nothing is followed.
    FileDescriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid())
        return errno == ENOENT ? Result<void> {} : make_error(os_description(errno));
    struct stat status;
    if (::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Result<void> {} : make_error(os_description(errno));
    struct stat parent_status;
    if (::fstat(parent.get(), &parent_status) != 0)
        return make_error(os_description(errno));
    TreeRemoval removal(parent_status.st_dev);
    removal.remove(parent.get(), name, status);
    return removal.outcome();
}

}
