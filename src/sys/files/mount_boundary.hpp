#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace quillfrost_hub {

// Whether the folder `name` of the open folder `folder`, whose metadata `entry` was read
// without following a link, is where a file system is mounted, seen from a walk that stays on
// `device`. Another device always is; a Linux bind mount of a folder of the same file system
// keeps the device number and is told by the mount itself.
bool mounted_at(int folder, const char* name, const struct stat& entry, dev_t device);

}
