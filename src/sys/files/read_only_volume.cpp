#include "sys/files/read_only_volume.hpp"

#include <sys/statvfs.h>

namespace quillfrost_hub {

bool on_read_only_volume(const std::filesystem::path& path)
{
    struct statvfs volume;
    return ::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

}
