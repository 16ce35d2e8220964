#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillfrost_hub::testing {

// A fresh folder in the system temporary directory, removed with everything in it (even
// entries left without write permission) when the object goes away.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Removes a tree, first giving the owner write permission on every folder in it.
void remove_tree(const std::filesystem::path& path);

// The names in a folder, sorted: what a test expects to find left in it.
std::vector<std::string> entries(const std::filesystem::path& folder);

}
