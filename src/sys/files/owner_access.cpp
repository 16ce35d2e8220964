/*
 * Reads a folder's mode without following a link and changes it only when owner bits are missing.
 */
#include "sys/files/owner_access.hpp"

#include "sys/os_error.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace quillfrost_hub {

Result<void> keep_owner_access(const std::filesystem::path& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return make_error(os_description(errno));
    if (!S_ISDIR(status.st_mode))
        return {};
    mode_t const mode = status.st_mode & 07777;
    if ((mode & S_IRWXU) == S_IRWXU)
        return {};
    // Mode 0555 becomes 0755: group and other bits stay.
    if (::chmod(path.c_str(), mode | S_IRWXU) != 0)
        return make_error(os_description(errno));
    return {};
}

}
