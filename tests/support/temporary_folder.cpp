/*
 * Creates uniquely named folders for tests and deletes trees even where a test took permissions
 * away. Deletion works through error codes instead of exceptions, because the destructor relies on
 * it; a failure therefore goes unreported.
 */
#include "support/temporary_folder.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace quillfrost_hub::testing {

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which then
    // holds the real path.
    auto pattern = (std::filesystem::temp_directory_path() / "quillfrost-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    remove_tree(m_path);
}

void remove_tree(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link still counts as present and is
    // removed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return;
    auto writable = [&](const std::filesystem::path& folder) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    };
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
        // A folder must be readable and searchable before it can be walked. The loop likewise
        // opens up each subfolder before increment descends into it, and leaves symbolic links
        // alone so that nothing outside the tree changes.
        writable(path);
        for (auto it = std::filesystem::recursive_directory_iterator(path, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error))
                writable(it->path());
        }
    }
    std::filesystem::remove_all(path, error);
}

std::vector<std::string> entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

}
