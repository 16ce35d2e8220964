#pragma once

#include <filesystem>

namespace quillfrost_hub {

// Whether the file system that holds the path is mounted read-only: a disk image's volume, the
// Mac's translocated copy of a downloaded app, a read-only bind mount. False when it cannot be
// told (the path is missing), so that the step that writes reports what is wrong.
bool on_read_only_volume(const std::filesystem::path& path);

}
