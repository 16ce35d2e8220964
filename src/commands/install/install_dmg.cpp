#include "commands/install/install_dmg.hpp"

#include "commands/install/detach_image.hpp"
#include "commands/install/install_names.hpp"
#include "commands/install/replace_app.hpp"
#include "commands/install/unique_path.hpp"
#include "commands/install/verify_team_signature.hpp"
#include "sys/files/owner_access.hpp"
#include "sys/files/remove_tree.hpp"
#include "sys/files/tree_comparison.hpp"
#include "sys/http/download_buffer.hpp"
#include "sys/os_error.hpp"
#include "sys/process/joining_thread.hpp"
#include "sys/process/process.hpp"
#include "sys/process/time_limit_text.hpp"
#include "sys/text/utf8.hpp"

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace quillfrost_hub {

namespace {

// The mount point is the hub's own, like the working folder around it.
Result<void> make_folder(const std::filesystem::path& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        return make_error(os_description(errno));
    return {};
}

Result<ProcessResult> run_tool(
    const InstallTools& tools, const char* program, std::vector<std::string> arguments, std::chrono::nanoseconds time_limit)
{
    return run_process(
        { .program = program, .arguments = std::move(arguments), .search_first = tools.search_first, .time_limit = time_limit });
}

// Lets the volume go on a thread of its own while the copy is judged and checked: the two
// touch different folders, and the publisher check is the longest step after the download.
// The destructor waits for the detach, so that no outcome is reported with the image still
// attached.
class DetachWhileChecking {
public:
    DetachWhileChecking(const InstallTools& tools, const std::filesystem::path& mount_point)
    {
        auto started = JoiningThread::start([&tools, mount_point] { detach_image(tools, mount_point); });
        if (started) {
            m_detaching = std::move(*started);
            return;
        }
        // Without a thread to spare, the detach runs before the check, as it would in turn.
        detach_image(tools, mount_point);
    }

    // Waits for the detach. A detach that failed does not change the outcome, but one that
    // ended abnormally (out of memory) may not have run at all.
    Result<void> finish() { return m_detaching.join(); }

private:
    JoiningThread m_detaching;
};

// A clean-up that fails does not change the outcome.
void remove_quietly(const std::filesystem::path& path)
{
    (void)remove_tree(path);
}

// The copy being made in the applications folder, removed when the installation ends without
// putting it in place: a failed install leaves no copy behind, and a second try no second one.
class StagedCopy {
public:
    explicit StagedCopy(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;
    ~StagedCopy()
    {
        if (!m_placed)
            remove_quietly(m_path);
    }

    const std::filesystem::path& path() const { return m_path; }
    // The swap took the copy; what is left at its name is the swap's to clear.
    void placed() { m_placed = true; }

private:
    std::filesystem::path m_path;
    bool m_placed { false };
};

// What a path is, without following a link: a link to the installed bundle would pass the
// publisher check, which follows it, as the genuine bundle.
enum class PathKind { Unreadable, Folder, Other };

PathKind kind_of(const std::filesystem::path& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return PathKind::Unreadable;
    return S_ISDIR(status.st_mode) ? PathKind::Folder : PathKind::Other;
}

}

Result<void> install_dmg(const std::filesystem::path& working_folder, const std::filesystem::path& destination,
    std::string_view name, std::string image, const InstallTools& tools, const ReplacementCheck& before_replacing)
{
    auto image_path = working_folder / (std::string(name) + ".dmg");
    auto saved = write_download(image_path, std::move(image));
    if (!saved)
        return make_error("Failed to save DMG: " + saved.message());

    auto mount_point = working_folder / mount_point_name;
    auto made = make_folder(mount_point);
    if (!made)
        return make_error("Failed to create a mount point: " + made.message());

    auto attached = run_tool(tools, "hdiutil",
        { "attach", image_path.string(), "-mountpoint", mount_point.string(), "-nobrowse", "-readonly", "-noautoopen", "-quiet" },
        tools.time_limits.attach);
    if (!attached)
        return make_error("hdiutil attach failed: " + attached.message());
    if (attached->timed_out) {
        // A killed attach may still have put the image in place.
        detach_image(tools, mount_point);
        return make_error("hdiutil attach failed: " + did_not_end_within("hdiutil", tools.time_limits.attach));
    }
    if (!attached->succeeded())
        return make_error("hdiutil attach failed: " + lossy_utf8(attached->standard_error));

    auto bundle_name = bundle_name_of(name);
    auto const not_a_folder = "Failed to copy app: " + bundle_name + " on the disk image is not a folder";
    // Only a real folder is copied: the swap would put a link in the bundle's place, and the
    // clean-up would then delete whatever it pointed at. Links inside the bundle are fine.
    auto source = mount_point / bundle_name;
    // A bundle missing from the image is left for the copy to report in its own words.
    if (kind_of(source) == PathKind::Other) {
        detach_image(tools, mount_point);
        return make_error(not_a_folder);
    }
    StagedCopy staged(unique_path(destination, staged_copy_base(name)));
    auto copied = run_tool(tools, "ditto", { source.string(), staged.path().string() }, tools.time_limits.copy);
    // Judged while the image is still attached: a copy that the tool calls done may still lack
    // what a full disk or a failing image kept from it, and the swap would install that.
    std::optional<std::string> incomplete;
    if (copied && copied->succeeded() && kind_of(staged.path()) == PathKind::Folder)
        incomplete = first_difference(source, staged.path());
    DetachWhileChecking detaching(tools, mount_point);

    if (!copied)
        return make_error("ditto failed to start: " + copied.message());
    if (copied->timed_out)
        return make_error("Failed to copy app: " + did_not_end_within("ditto", tools.time_limits.copy));
    if (!copied->succeeded())
        return make_error("Failed to copy app: " + lossy_utf8(copied->standard_error));
    // Whatever sits at the staged name is what the swap will put in place, so it is judged as
    // well: the tool, or the image under it, may not have left the folder that was looked at.
    if (kind_of(staged.path()) != PathKind::Folder)
        return make_error(not_a_folder);
    if (incomplete) {
        auto entry = *incomplete == "." ? bundle_name : bundle_name + "/" + *incomplete;
        return make_error("Failed to copy app: the copy of " + entry + " is incomplete");
    }
    // The copy keeps the mode the image gives its top folder, which the seal does not cover; one
    // its owner cannot open or change would leave an app the user can neither start nor replace.
    // Set before the publisher check, so that the bundle is checked as it will be left.
    auto accessible = keep_owner_access(staged.path());
    if (!accessible)
        return make_error("Failed to copy app: " + accessible.message());

    auto signed_by_team = verify_team_signature(staged.path(), tools);
    if (!signed_by_team)
        return signed_by_team.error();

    // Downloaded files carry the quarantine attribute; a bundle that keeps it would meet the
    // first-launch prompt. Failing to clear it does not stop the installation.
    (void)run_tool(tools, "xattr", { "-rd", "com.apple.quarantine", staged.path().string() }, tools.time_limits.quarantine);

    // Nothing is replaced while the image may still be attached; the staged copy goes too.
    auto detached = detaching.finish();
    if (!detached)
        return make_error("Failed to detach the disk image: " + detached.message());

    if (before_replacing) {
        auto allowed = before_replacing();
        if (!allowed)
            return allowed.error();
    }

    auto previous = unique_path(destination, previous_copy_base(name));
    auto replaced = replace_app(staged.path(), destination / bundle_name, previous);
    if (!replaced)
        return replaced.error();
    staged.placed();
    return {};
}

}
