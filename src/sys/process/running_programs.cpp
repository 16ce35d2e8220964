#include "sys/process/running_programs.hpp"

#include "sys/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#if defined(__APPLE__)
#include <libproc.h>
#elif defined(__linux__)
#include <dirent.h>
#include <memory>
#endif
#include <unistd.h>

namespace quillfrost_hub {

namespace {

#if defined(__APPLE__)

// The ids of every process. The system answers with as many as fit; a full buffer may have cut
// the list, so it is read again into a larger one.
Result<std::vector<pid_t>> all_process_ids()
{
    int const estimate = ::proc_listallpids(nullptr, 0);
    std::vector<pid_t> ids(static_cast<size_t>(estimate > 0 ? estimate : 0) + 256);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int const bytes = static_cast<int>(ids.size() * sizeof(pid_t));
        int const count = ::proc_listallpids(ids.data(), bytes);
        if (count <= 0)
            return make_error(os_description(errno != 0 ? errno : EIO));
        if (static_cast<size_t>(count) < ids.size()) {
            ids.resize(static_cast<size_t>(count));
            return ids;
        }
        ids.resize(ids.size() * 2);
    }
    return make_error("the process list keeps growing while it is read");
}

Result<std::vector<RunningProgram>> listed_programs()
{
    errno = 0;
    auto ids = all_process_ids();
    if (!ids)
        return ids.error();
    std::vector<RunningProgram> programs;
    programs.reserve(ids->size());
    char path[PROC_PIDPATHINFO_MAXSIZE];
    for (pid_t id : *ids) {
        if (id <= 0)
            continue;
        // Zero for a process that has ended since, and for one whose path the system keeps from us.
        int const length = ::proc_pidpath(id, path, sizeof path);
        if (length > 0)
            programs.push_back({ id, std::filesystem::path(std::string(path, static_cast<size_t>(length))) });
    }
    return programs;
}

#elif defined(__linux__)

struct FolderStreamCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

// Linux has no POSIX way to list processes either; /proc is its one answer, also in the
// portable build.
Result<std::vector<RunningProgram>> listed_programs()
{
    std::unique_ptr<DIR, FolderStreamCloser> const folder(::opendir("/proc"));
    if (!folder)
        return make_error(os_description(errno));
    std::vector<RunningProgram> programs;
    std::string link;
    char target[4096];
    while (auto const* entry = ::readdir(folder.get())) {
        std::string_view const name(entry->d_name);
        pid_t id = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (error != std::errc() || end != name.data() + name.size() || id <= 0)
            continue;
        link = "/proc/";
        link += name;
        link += "/exe";
        // Fails for the kernel's own threads, for processes that have ended (zombies too) and,
        // unless we are root, for another user's.
        auto const length = ::readlink(link.c_str(), target, sizeof target);
        if (length > 0 && static_cast<size_t>(length) < sizeof target)
            programs.push_back({ id, std::filesystem::path(std::string(target, static_cast<size_t>(length))) });
    }
    return programs;
}

#else

Result<std::vector<RunningProgram>> listed_programs()
{
    return make_error(os_description(ENOSYS));
}

#endif

}

Result<std::vector<RunningProgram>> running_programs()
{
    auto programs = listed_programs();
    if (!programs)
        return programs;
    // A list without this very process is not the machine's: an empty folder mounted over
    // /proc, or a system that hides processes it should not.
    auto const own = ::getpid();
    if (std::none_of(programs->begin(), programs->end(), [own](const RunningProgram& program) { return program.id == own; }))
        return make_error("the list of running processes does not show this one");
    return programs;
}

}
