#include "updater/bundle_replacement.hpp"

#include "sys/process.hpp"
#include "updater/administrator_script.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace quillfrost_hub::updater {

namespace {

// A fresh folder in the system's temporary location, readable by us alone.
Result<std::filesystem::path> make_temporary_folder(const char* prefix)
{
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        return make_error(error.message());
    auto pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return make_error(std::system_category().message(errno));
    return std::filesystem::path(pattern);
}

// Removes a temporary folder when it goes out of scope; its failure never changes an outcome.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::filesystem::path path) : m_path(std::move(path)) { }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

bool permission_denied(const std::error_code& error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

bool something_at(const std::filesystem::path& path)
{
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

Result<void> move_as_administrator(const BundleReplacement& replacement, const std::filesystem::path& extraction, const std::filesystem::path& backup)
{
    ProcessOptions options {
        .program = "osascript",
        .arguments = { "-e", administrator_statement(administrator_shell_command(replacement.bundle_path, extraction, backup)) },
        .streams = ChildStreams::Capture,
        .search_first = replacement.tools_path,
    };
    bool moved = false;
    // The password prompt belongs to the application's main thread; this task waits for it.
    auto run = [&] {
        auto result = run_process(options);
        moved = result && result->succeeded();
    };
    if (replacement.run_on_main_thread)
        replacement.run_on_main_thread(run);
    else
        run();
    if (!moved)
        return make_error(administrator_move_error);
    return {};
}

// The new bundle goes in where the former one was; if that fails, the former one goes back.
Result<void> move_into_place(const std::filesystem::path& bundle, const std::filesystem::path& extraction, const std::filesystem::path& former)
{
    std::error_code error;
    if (something_at(bundle)) {
        std::filesystem::remove_all(bundle, error);
        if (error)
            return make_error(error.message());
    }
    std::filesystem::rename(extraction, bundle, error);
    if (!error)
        return {};
    std::error_code restore_error;
    std::filesystem::rename(former, bundle, restore_error);
    return make_error(error.message());
}

}

Result<void> install_package(std::string_view package, const BundleReplacement& replacement)
{
    auto backup_path = make_temporary_folder("quillfrost-hub-update-backup-");
    if (!backup_path)
        return backup_path.error();
    TemporaryFolder backup(std::move(*backup_path));
    auto extraction_path = make_temporary_folder("quillfrost-hub-update-");
    if (!extraction_path)
        return extraction_path.error();
    TemporaryFolder extraction(std::move(*extraction_path));

    auto extracted = extract_package(package, extraction.path(), replacement.limits);
    if (!extracted)
        return extracted;

    auto former = backup.path() / "current_app";
    std::error_code error;
    std::filesystem::rename(replacement.bundle_path, former, error);
    if (error && permission_denied(error)) {
        auto moved = move_as_administrator(replacement, extraction.path(), former);
        if (!moved)
            return moved;
    } else if (error) {
        return make_error(error.message());
    } else {
        auto moved = move_into_place(replacement.bundle_path, extraction.path(), former);
        if (!moved)
            return moved;
    }

    // A new modification time makes Launch Services and the Finder read the bundle afresh.
    (void)run_process({ .program = "touch", .arguments = { replacement.bundle_path.string() }, .search_first = replacement.tools_path });
    return {};
}

}
