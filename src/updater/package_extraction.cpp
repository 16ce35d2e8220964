#include "updater/package_extraction.hpp"

#include "sys/os_error.hpp"
#include "updater/app_bundle.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quillfrost_hub::updater {

namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

std::string archive_message(archive* handle, const char* fallback)
{
    auto const* text = archive_error_string(handle);
    return text ? text : fallback;
}

// The writer's text names the step ("Write failed"); the system's error number says why, and
// a full disk must read as one.
Error unpacking_failed(archive* writer, std::string_view path)
{
    auto message = "Cannot unpack `" + std::string(path) + "`: " + archive_message(writer, "the package cannot be unpacked");
    if (auto error_number = archive_errno(writer); error_number > 0)
        message += ": " + os_description(error_number);
    return make_error(message);
}

// A folder its owner cannot read, write or enter leaves a hub that cannot start, and that its
// user cannot update or remove: whatever the archive records, the owner keeps those rights.
mode_t owner_may_enter(mode_t mode)
{
    return mode | S_IRWXU;
}

Error unpacking_failed_with(std::string_view path, int error_number)
{
    return make_error("Cannot unpack `" + std::string(path) + "`: " + os_description(error_number));
}

// The path's components without empty and "." ones; none when it is absolute or holds "..".
std::optional<std::vector<std::string>> plain_components(std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        return std::nullopt;
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto component = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component == "..")
            return std::nullopt;
        if (!component.empty() && component != ".")
            components.emplace_back(component);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return components;
}

std::filesystem::path joined(const std::filesystem::path& root, const std::vector<std::string>& components, size_t skip)
{
    auto path = root;
    for (size_t i = skip; i < components.size(); ++i)
        path /= components[i];
    return path;
}

Error refused(std::string_view path, const char* reason)
{
    return make_error("Refusing the archive entry `" + std::string(path) + "`: " + reason);
}

// A symbolic link may climb with leading ".." components at most as high as its own folder
// and must not climb again after descending: anything else could resolve outside the bundle.
bool link_stays_inside(std::string_view target, size_t folder_depth)
{
    if (target.empty() || target.front() == '/')
        return false;
    size_t climbs = 0;
    bool descended = false;
    size_t start = 0;
    while (start <= target.size()) {
        auto slash = target.find('/', start);
        auto component = target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component == "..") {
            if (descended || ++climbs > folder_depth)
                return false;
        } else if (!component.empty() && component != ".") {
            descended = true;
        }
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return true;
}

Error lacks_bundle(const std::string& what)
{
    return make_error("The update package holds no app bundle: " + what);
}

class Extraction {
public:
    Extraction(const std::filesystem::path& destination, const ExtractionLimits& limits)
        : m_destination(destination)
        , m_limits(limits)
    {
    }

    Result<void> run(std::string_view package)
    {
        std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
        std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
        if (!reader || !writer)
            return make_error("out of memory");
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
        // Our own checks refuse "..", absolute paths and escaping links before libarchive sees
        // an entry; these flags keep libarchive from writing through a link as well.
        archive_write_disk_set_options(writer.get(),
            ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
        if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
            return make_error(archive_message(reader.get(), "the package cannot be read"));

        uint64_t entries = 0;
        while (true) {
            archive_entry* entry = nullptr;
            int status = archive_read_next_header(reader.get(), &entry);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN)
                return make_error(archive_message(reader.get(), "the package cannot be read"));
            if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
                return make_error("invalid gzip header");
            if (++entries > m_limits.max_entries)
                return make_error("The package holds more than " + std::to_string(m_limits.max_entries) + " entries");
            auto unpacked = unpack(reader.get(), writer.get(), entry);
            if (!unpacked)
                return unpacked;
        }
        if (entries == 0 && archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
            return make_error("invalid gzip header");
        // Closing sets the folders' modes and times, which were put off until their contents were in.
        if (archive_write_close(writer.get()) != ARCHIVE_OK)
            return unpacking_failed(writer.get(), m_top_level.value_or(""));
        // Whatever the archive holds replaces the whole bundle: an empty or incomplete one would
        // leave a hub that can neither start nor update itself again.
        if (!m_top_level)
            return lacks_bundle("it is empty");
        // mkdtemp made the folder private; the bundle gets the mode the archive gives its folder,
        // with its owner's rights kept as on every folder below it. Judged once every mode is set.
        if (::chmod(m_destination.c_str(), owner_may_enter(m_top_level_mode.value_or(0755)) & 07777 & ~07000) != 0)
            return unpacking_failed_with(m_top_level.value_or(""), errno);
        if (auto missing = missing_bundle_part(m_destination))
            return lacks_bundle("`" + *m_top_level + "` lacks " + *missing);
        return {};
    }

private:
    Result<void> unpack(archive* reader, archive* writer, archive_entry* entry)
    {
        std::string original = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        auto components = plain_components(original);
        if (!components)
            return refused(original, "its path is absolute or climbs out of the bundle with \"..\"");
        auto type = archive_entry_filetype(entry);
        auto const* hard_link = archive_entry_hardlink(entry);
        if (!hard_link && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return refused(original, "only files, folders and links can be installed");
        if (components->size() <= 1 && (type != AE_IFDIR || hard_link))
            return refused(original, "the package must hold one folder, the application bundle");
        // Two top-level folders would be merged into one bundle that neither package author made.
        if (!components->empty()) {
            if (!m_top_level)
                m_top_level = components->front();
            else if (*m_top_level != components->front())
                return make_error("The update package must hold one app bundle, but it holds more than one top-level entry: `"
                    + *m_top_level + "` and `" + components->front() + "`");
        }
        if (components->size() <= 1) {
            // The archive's own "." and its top-level folder are the extraction folder itself.
            if (components->size() == 1)
                m_top_level_mode = archive_entry_perm(entry);
            return skip_data(reader);
        }
        if (hard_link) {
            auto target = plain_components(hard_link);
            if (!target || target->size() <= 1)
                return refused(original, "its hard link points outside the bundle");
            auto target_path = joined(m_destination, *target, 1);
            // A hard link to a symbolic link is a second link with the same text at another depth
            // of the bundle, where that text may lead outside it.
            struct stat status;
            if (::lstat(target_path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
                return refused(original, "its hard link points to a symbolic link");
            archive_entry_set_hardlink(entry, target_path.c_str());
        }
        if (type == AE_IFLNK) {
            auto const* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(target, components->size() - 2))
                return refused(original, "its symbolic link points outside the bundle");
        }
        archive_entry_set_pathname(entry, joined(m_destination, *components, 1).c_str());
        if (type == AE_IFDIR && !hard_link)
            archive_entry_set_perm(entry, owner_may_enter(archive_entry_perm(entry)));

        // The disk writer reports a failed or short write of a file's bytes, and a mode or time it
        // could not set, only as a warning: any answer but success leaves a bundle that is not
        // the one that was signed, and the whole bundle is about to replace the running hub.
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
            return unpacking_failed(writer, original);
        auto copied = copy_data(reader, writer, original);
        if (!copied)
            return copied;
        if (archive_write_finish_entry(writer) != ARCHIVE_OK)
            return unpacking_failed(writer, original);
        return {};
    }

    Result<void> copy_data(archive* reader, archive* writer, std::string_view path)
    {
        while (true) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF)
                return {};
            if (status < ARCHIVE_WARN)
                return make_error(archive_message(reader, "the package cannot be read"));
            m_total_bytes += size;
            if (m_total_bytes > m_limits.max_total_bytes)
                return make_error("The package unpacks to more than " + std::to_string(m_limits.max_total_bytes) + " bytes");
            if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
                return unpacking_failed(writer, path);
        }
    }

    Result<void> skip_data(archive* reader)
    {
        if (archive_read_data_skip(reader) < ARCHIVE_WARN)
            return make_error(archive_message(reader, "the package cannot be read"));
        return {};
    }

    std::filesystem::path m_destination;
    ExtractionLimits m_limits;
    uint64_t m_total_bytes { 0 };
    std::optional<mode_t> m_top_level_mode;
    std::optional<std::string> m_top_level; // the name of the archive's one top-level folder
};

}

Result<void> extract_package(std::string_view package, const std::filesystem::path& destination, const ExtractionLimits& limits)
{
    // libarchive checks every component of the path for links, and system folders such as
    // /var on macOS are links themselves: work below the folder's real path.
    std::error_code error;
    auto real_destination = std::filesystem::canonical(destination, error);
    if (error)
        return make_error(error.message());
    return Extraction(real_destination, limits).run(package);
}

}
