#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quillfrost_hub {

// How long each of the installation's tools may run before the installation gives up on it,
// kills it and fails (or, for the steps whose outcome never fails an installation, goes on).
// Each is far beyond what the tool needs, so that only a tool that hangs meets it. The measure is
// a 4 GiB app gone through at 2.5 MB/s, a tenth of an old USB 2 disk and about what a busy
// spinning disk gives a copy that reads from it and writes to it at once: 28 minutes.
struct InstallTimeLimits {
    // hdiutil attach checks the image's checksums, reading it whole.
    std::chrono::nanoseconds attach { std::chrono::minutes(30) };
    // ditto reads the bundle out of the image and writes all of it.
    std::chrono::nanoseconds copy { std::chrono::minutes(30) };
    // codesign --deep --strict reads and hashes every byte of the copy.
    std::chrono::nanoseconds publisher_check { std::chrono::minutes(30) };
    // xattr -rd visits every file of the copy: tens of thousands of small writes, each as slow
    // as a seek, but far less than the copy.
    std::chrono::nanoseconds quarantine { std::chrono::minutes(30) };
    // hdiutil detach writes nothing to a read-only image; two minutes cover a disk that must
    // spin up and the system's indexers letting go of the volume. The forced detach gets as much.
    std::chrono::nanoseconds detach { std::chrono::minutes(2) };
};

// What the disk-image installer needs to run the system's tools and judge their work.
struct InstallTools {
    std::optional<std::filesystem::path> search_first; // searched before PATH for hdiutil, ditto, codesign, xattr
    std::string team_id; // the publisher's Apple developer team
    InstallTimeLimits time_limits;
};

}
