// Update packages (gzip-compressed tar) unpacked into a fresh folder: nothing may be written
// beside it, and no link inside it may lead out of it.

#include "updater/package_extraction.hpp"

#include <cstdlib>
#include <filesystem>

using namespace quillfrost_hub;

namespace {

// Compares path components, not text, so both paths must be resolved beforehand. Against
// "/t/bundle", "/t/bundle/a" gives "a" and is inside, while "/t/other" gives "../other" and is
// not. An empty result means no relative form exists and counts as outside.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

void check_links_stay_inside(const std::filesystem::path& destination)
{
    std::error_code error;
    auto root = std::filesystem::canonical(destination, error);
    if (error)
        return;
    // The iterator does not follow directory symlinks by default, so a link is examined here but
    // never entered, and a link to its own parent cannot make the walk endless.
    for (auto it = std::filesystem::recursive_directory_iterator(destination, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error))
            continue;
        auto resolved = std::filesystem::weakly_canonical(it->path(), error);
        if (!error && resolved != root && !inside(resolved, root))
            std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // mkdtemp writes the generated name over the six X characters in place, which is why the
    // pattern is kept as a mutable string. Each input gets a folder of its own, so no run sees
    // another's files.
    auto pattern = (std::filesystem::temp_directory_path() / "quillfrost-fuzz-extract-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    std::filesystem::path parent = pattern;
    // One level below the temporary folder, so that an entry such as "../x" would land in a folder
    // that holds nothing else and can be listed.
    auto destination = parent / "bundle";
    std::filesystem::create_directory(destination);

    auto extracted = updater::extract_package(std::string_view(reinterpret_cast<const char*>(data), size), destination,
        { .max_total_bytes = 16 << 20, .max_entries = 2000 });
    (void)extracted;
    for (auto const& entry : std::filesystem::directory_iterator(parent)) {
        if (entry.path() != destination)
            std::abort();
    }
    check_links_stay_inside(destination);

    std::error_code ignored;
    // Unpacked folders may lack the owner's permissions, and then they could not be listed or
    // emptied. Each is opened up before the iterator steps into it, starting with the destination.
    // Links are passed over because changing permissions through a link would change its target.
    std::filesystem::permissions(destination, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(destination, ignored);
         !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(
                it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(parent, ignored);
    return 0;
}
