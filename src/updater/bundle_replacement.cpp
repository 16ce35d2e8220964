#include "updater/bundle_replacement.hpp"

#include "sys/files/path_exchange.hpp"
#include "sys/files/private_folder.hpp"
#include "sys/files/remove_tree.hpp"
#include "sys/os_error.hpp"
#include "sys/process/process.hpp"
#include "sys/process/time_limit_text.hpp"
#include "updater/administrator_script.hpp"
#include "updater/update_leftovers.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillfrost_hub::updater {

namespace {

// Removes a temporary folder when it goes out of scope, unless it was kept because it holds
// the only copy of the former bundle; a failed removal never changes an outcome.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    ~TemporaryFolder()
    {
        if (!m_kept)
            (void)remove_tree(m_path);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    std::filesystem::path m_path;
    bool m_kept { false };
};

bool permission_denied(const std::error_code& error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

bool same_volume(const std::filesystem::path& first, const std::filesystem::path& second)
{
    struct stat first_status;
    struct stat second_status;
    return ::stat(first.c_str(), &first_status) == 0 && ::stat(second.c_str(), &second_status) == 0
        && first_status.st_dev == second_status.st_dev;
}

// Where the former bundle waits and the new one is unpacked. A bundle moves aside and into
// place by renaming, which only works within one volume: when the temporary location is on
// another volume, both folders go beside the bundle under hidden names instead. Where the
// bundle's folder is not ours to write, the administrator's move copies across volumes.
struct Staging {
    std::optional<TemporaryFolder> backup;
    std::optional<TemporaryFolder> extraction;
    bool folder_refused { false }; // the bundle's folder refused our folders: only an administrator may write it
};

Result<void> make_staging(Staging& staging, const std::filesystem::path& bundle)
{
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (error)
        return make_error(error.message());
    auto folder = bundle.parent_path();
    bool beside_bundle = !same_volume(temporary, folder.empty() ? "." : folder);
    auto const owner = std::to_string(::getpid()) + "-";
    auto const in_temporary = temporary / (update_folder_prefix_in_temporary(bundle) + owner);
    auto base = beside_bundle ? folder / (update_folder_prefix_beside(bundle) + owner) : in_temporary;
    int error_number = 0;
    auto backup = make_private_folder(base.string() + "backup-", error_number);
    if (!backup && beside_bundle && (error_number == EACCES || error_number == EPERM)) {
        staging.folder_refused = true;
        base = in_temporary;
        backup = make_private_folder(base.string() + "backup-", error_number);
    }
    if (!backup)
        return make_error(os_description(error_number));
    staging.backup.emplace(std::move(*backup));
    auto extraction = make_private_folder(base.string(), error_number);
    if (!extraction)
        return make_error(os_description(error_number));
    staging.extraction.emplace(std::move(*extraction));
    return {};
}

bool something_at(const std::filesystem::path& path)
{
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

// The former bundle is the only copy of the hub that runs: when it cannot go back, it stays
// where it is, and the user learns where to find it.
Error former_app_kept(const std::string& failure, const std::filesystem::path& former)
{
    return make_error(failure + "; the former app could not be put back and is kept at " + former.string());
}

Result<void> move_as_administrator(const BundleReplacement& replacement, const std::filesystem::path& extraction,
    const std::filesystem::path& former, TemporaryFolder& backup)
{
    ProcessOptions options {
        .program = "osascript",
        .arguments = { "-e", administrator_statement(administrator_shell_command(replacement.bundle_path, extraction, former)) },
        .streams = ChildStreams::Capture,
        .search_first = replacement.tools_path,
        .time_limit = replacement.time_limits.administrator_move,
    };
    // The system's authorization agent shows the password prompt for osascript, not the hub's
    // main thread: this task waits for the script while the window goes on serving the page.
    auto result = run_process(options);
    bool const timed_out = result && result->timed_out;
    if (result && result->succeeded())
        return {};
    auto const failure = timed_out ? std::string(administrator_move_error) + ": "
            + did_not_end_within("osascript", replacement.time_limits.administrator_move)
                                   : std::string(administrator_move_error);
    // The command stops at the first step that fails; the former bundle is still in the backup
    // folder when it could not be put back, or when moving it aside went only half way.
    if (something_at(former)) {
        backup.keep();
        return former_app_kept(failure, former);
    }
    return make_error(failure);
}

// Puts the former bundle back after the new one could not go in.
Error put_back(
    const std::filesystem::path& bundle, const std::filesystem::path& former, const std::string& failure, TemporaryFolder& backup)
{
    std::error_code error;
    std::filesystem::rename(former, bundle, error);
    if (!error)
        return make_error(failure);
    backup.keep();
    return former_app_kept(failure, former);
}

// The new bundle goes in where the former one was; if that fails, the former one goes back.
Result<void> move_into_place(const std::filesystem::path& bundle, const std::filesystem::path& extraction,
    const std::filesystem::path& former, TemporaryFolder& backup)
{
    if (something_at(bundle)) {
        auto removed = remove_tree(bundle);
        if (!removed)
            return put_back(bundle, former, removed.message(), backup);
    }
    std::error_code error;
    std::filesystem::rename(extraction, bundle, error);
    if (error)
        return put_back(bundle, former, error.message(), backup);
    return {};
}

// A new modification time makes Launch Services and the Finder read the bundle afresh.
void touch_bundle(const BundleReplacement& replacement)
{
    (void)run_process({ .program = "touch",
        .arguments = { replacement.bundle_path.string() },
        .search_first = replacement.tools_path,
        .time_limit = replacement.time_limits.touch });
}

}

Result<void> install_package(std::string_view package, const BundleReplacement& replacement)
{
    remove_update_leftovers(replacement.bundle_path);
    Staging staging;
    auto staged = make_staging(staging, replacement.bundle_path);
    if (!staged)
        return staged;
    auto& backup = *staging.backup;
    auto& extraction = *staging.extraction;

    auto extracted = extract_package(package, extraction.path(), replacement.limits);
    if (!extracted)
        return extracted;
    if (replacement.check_new_bundle) {
        auto checked = replacement.check_new_bundle(extraction.path());
        if (!checked)
            return checked;
    }

    // One swap leaves no moment, and after a crash no state, without a bundle at its path; the
    // former bundle is then what the extraction folder holds, and goes with it.
    if (exchange_paths(extraction.path(), replacement.bundle_path)) {
        touch_bundle(replacement);
        return {};
    }

    auto former = backup.path() / former_bundle_name;
    std::error_code error;
    std::filesystem::rename(replacement.bundle_path, former, error);
    // A folder that refused our staging folders refuses the rename across volumes as well, with
    // "Invalid cross-device link" before any permission is looked at.
    bool needs_administrator = permission_denied(error) || (error == std::errc::cross_device_link && staging.folder_refused);
    if (error && needs_administrator) {
        auto moved = move_as_administrator(replacement, extraction.path(), former, backup);
        if (!moved)
            return moved;
    } else if (error) {
        return make_error(error.message());
    } else {
        auto moved = move_into_place(replacement.bundle_path, extraction.path(), former, backup);
        if (!moved)
            return moved;
    }

    touch_bundle(replacement);
    return {};
}

}
