#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillfrost_hub {

// What the disk-image installer needs to run the system's tools and judge their work.
struct InstallTools {
    std::optional<std::filesystem::path> search_first; // searched before PATH for hdiutil, ditto, codesign, xattr
    std::string team_id; // the publisher's Apple developer team
};

}
