/*
 * Compares device numbers first and asks for the kernel's mount-root attribute only when they
 * match.
 */
#include "sys/files/mount_boundary.hpp"

#include "sys/platform_choice.hpp"

#include <fcntl.h>

namespace quillfrost_hub {

bool mounted_at(int folder, const char* name, const struct stat& entry, dev_t device)
{
    if (entry.st_dev != device)
        return true;
#if QUILLFROST_LINUX_CALLS && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx mount;
    // A clear attribute bit means "no mount" only if the mask reports the bit as supported.
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &mount) == 0
        && (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    // Every mount on macOS is a device of its own.
    (void)folder;
    (void)name;
    return false;
}

}
