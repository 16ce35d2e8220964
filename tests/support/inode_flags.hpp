#pragma once

#include <filesystem>

namespace quillfrost_hub::testing {

// chattr sets Linux inode flags: the way to deny a folder to a process that runs as root
// ("+i" immutable, "+a" append only). False where the file system has no such flags.
bool set_inode_flag(const std::filesystem::path& path, const char* flag);

// A folder made immutable for the life of the guard, so that only an administrator's move
// (the osascript stand-in lifts the flag) can change it; the flag goes again at the end, so
// that the test's clean-up can remove the folder whatever the test did.
class ImmutableFolder {
public:
    explicit ImmutableFolder(std::filesystem::path folder);
    ~ImmutableFolder();
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

    // Whether the flag could be set here.
    bool held() const { return m_held; }

private:
    std::filesystem::path m_folder;
    bool m_held { false };
};

}
