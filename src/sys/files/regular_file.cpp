#include "sys/files/regular_file.hpp"

#include "sys/os_error.hpp"
#include "sys/process/file_descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfrost_hub {

std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, size_t most)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    struct stat metadata { };
    if (::fstat(file.get(), &metadata) != 0 || !S_ISREG(metadata.st_mode) || static_cast<uintmax_t>(metadata.st_size) > most)
        return std::nullopt;
    std::string content;
    content.reserve(static_cast<size_t>(metadata.st_size));
    char buffer[65536];
    while (true) {
        // The size was only a promise: a file that grows while it is read is cut off at one
        // byte past the limit, which is enough to refuse it.
        auto room = most - content.size();
        auto wanted = room < sizeof buffer ? room + 1 : sizeof buffer;
        auto count = ::read(file.get(), buffer, wanted);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return content;
        if (content.size() + static_cast<size_t>(count) > most)
            return std::nullopt;
        content.append(buffer, static_cast<size_t>(count));
    }
}

std::string small_regular_file_problem(const std::filesystem::path& path, size_t most)
{
    auto const limit = most != 0 && most % (1 << 20) == 0 ? std::to_string(most >> 20) + " MiB" : std::to_string(most) + " bytes";
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return os_description(errno);
    struct stat metadata { };
    if (::fstat(file.get(), &metadata) != 0)
        return os_description(errno);
    if (!S_ISREG(metadata.st_mode))
        return "not a regular file";
    if (static_cast<uintmax_t>(metadata.st_size) > most)
        return "larger than " + limit;
    return "could not be read whole, or holds more than " + limit;
}

}
