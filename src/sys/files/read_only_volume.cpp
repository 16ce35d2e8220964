#include "sys/files/read_only_volume.hpp"

#include <cerrno>
#include <unistd.h>

namespace quillfrost_hub {

bool on_read_only_volume(const std::filesystem::path& path)
{
    // The system answers for the mount the path really lies on (a bind mount, a firmlink into
    // another volume), which the flags of a file system read by name might not.
    return ::access(path.c_str(), W_OK) != 0 && errno == EROFS;
}

}
