#include "updater/app_bundle.hpp"

#include <sys/stat.h>
#include <system_error>

namespace quillfrost_hub::updater {

// Its property list, and a program in Contents/MacOS. A new version may rename its
// executable, so any executable file counts.
std::optional<std::string> missing_bundle_part(const std::filesystem::path& bundle)
{
    struct stat status;
    auto property_list = bundle / "Contents" / "Info.plist";
    if (::lstat(property_list.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return "Contents/Info.plist";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(bundle / "Contents" / "MacOS", error), end; !error && entry != end;
         entry.increment(error)) {
        if (::lstat(entry->path().c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0)
            return std::nullopt;
    }
    return "an executable file in Contents/MacOS";
}

}
