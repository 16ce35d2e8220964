/*
 * Installs real archives over a small bundle on disk and looks at what remains. A fixture builds a
 * private folder with the former bundle, a temporary folder and a tools folder, and install hands
 * these to install_package. Some tests follow a successful replacement; others force a failure
 * through a bad archive, a locked folder or a tool that never ends. After a failure the former
 * bundle must be whole, and temporary folders must not pile up. Tests that depend on inode flags
 * or a second file system skip themselves where these are not to be had.
 */
#include "support/child_processes.hpp"
#include "support/inode_flags.hpp"
#include "support/minisign_key.hpp"
#include "support/scoped_variable.hpp"
#include "support/temporary_folder.hpp"
#include "support/update_package.hpp"
#include "sys/process/process.hpp"
#include "updater/bundle_replacement.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::updater;
using namespace quillfrost_hub::testing;
using Kind = TarEntry::Kind;

namespace {

// Points into the source tree, where the replacement for the macOS tool lives.
std::filesystem::path stand_in_tools()
{
    return std::filesystem::path(QUILLFROST_SOURCE_DIR) / "testbed" / "macos-tools";
}

// Every installation's temporary folders go below a folder of the test's own, so the test
// sees whether anything was left behind or written beside them.
class BundleReplacementTest : public ::testing::Test {
protected:
    // The folders must exist before the link is made in one of them and before TMPDIR names the
    // other. The version 0.1.4 is the one expect_former_bundle looks for.
    void SetUp() override
    {
        std::filesystem::create_directories(m_temporary);
        std::filesystem::create_directories(m_tools);
        // A link into the test's own tools folder, not the source folder itself, so that tests can
        // put marker files and further tools beside it without touching the source tree.
        std::filesystem::create_symlink(stand_in_tools() / "osascript", m_tools / "osascript");
        m_temporary_variable.emplace("TMPDIR", m_temporary.string());
        make_bundle(bundle_path(), "0.1.4");
    }

    // Drops the variable while the folder it names still exists; m_root goes only with the
    // fixture.
    void TearDown() override { m_temporary_variable.reset(); }

    virtual std::filesystem::path bundle_path() const { return m_root / "Applications" / "Quillfrost.app"; }

    // Both files say "former", so they cannot be mistaken for anything a package brings. An
    // existing bundle of that name is overwritten file by file.
    static void make_bundle(const std::filesystem::path& bundle, const std::string& version)
    {
        std::filesystem::create_directories(bundle / "Contents" / "MacOS");
        write_file(bundle / "Contents" / "Info.plist", "former " + version);
        write_file(bundle / "Contents" / "MacOS" / "hub", "former binary");
    }

    // The defaults leave the limits as shipped; a test passes only those it wants to reach.
    Result<void> install(std::string_view package, const std::filesystem::path& bundle, ExtractionLimits limits = {},
        UpdateTimeLimits time_limits = {})
    {
        return install_package(
            package, { .bundle_path = bundle, .tools_path = m_tools, .limits = limits, .time_limits = time_limits });
    }

    // Nothing but the test's own folders: no temporary folder left, nothing written beside them.
    void expect_no_leftovers() const
    {
        EXPECT_TRUE(std::filesystem::is_empty(m_temporary)) << "temporary folders were left behind";
        // Looks at the top level only. A backup or staging folder left inside Applications is not
        // seen here, which is why several tests also list that folder.
        for (auto const& entry : std::filesystem::directory_iterator(m_root.path()))
            EXPECT_TRUE(entry.path() == m_temporary || entry.path() == m_tools || entry.path() == m_root / "Applications")
                << entry.path();
    }

    // Holds only for a bundle made by make_bundle with version 0.1.4. Comparing both files also
    // shows a bundle that was replaced in part.
    void expect_former_bundle(const std::filesystem::path& bundle) const
    {
        EXPECT_EQ(read_file(bundle / "Contents" / "Info.plist"), "former 0.1.4");
        EXPECT_EQ(read_file(bundle / "Contents" / "MacOS" / "hub"), "former binary");
    }

    // Must stay the first member: the two paths below are initialised from it, in the order of
    // declaration.
    TemporaryFolder m_root;
    std::filesystem::path m_temporary { m_root / "tmp" };
    std::filesystem::path m_tools { m_root / "tools" };
    std::optional<ScopedVariable> m_temporary_variable;
};

}

TEST_F(BundleReplacementTest, ThePackageFolderBecomesTheBundleWhateverItsName)
{
    auto package = make_hub_package("0.2.0");
    // The second name has a space, both kinds of quotes and `$(hub)`, which a shell would run as a
    // command if the path reached it unquoted.
    for (auto const* name : { "Quillfrost.app", "It's \"Quill\" $(hub).app" }) {
        auto bundle = m_root / "Applications" / name;
        // For the first name this repeats what SetUp did; the second bundle is new and lies beside
        // it.
        make_bundle(bundle, "0.1.4");
        auto installed = install(package, bundle);
        ASSERT_TRUE(installed) << name << ": " << installed.message();
        EXPECT_EQ(read_file(bundle / "Contents" / "Info.plist").find("<string>0.2.0</string>") != std::string::npos, true)
            << name;
        EXPECT_EQ(read_file(bundle / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
        auto permissions = std::filesystem::status(bundle / "Contents" / "MacOS" / "hub").permissions();
        // The mask keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky,
        // so only rwxr-xr-x is compared.
        EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms(0755));
        EXPECT_EQ(std::filesystem::status(bundle).permissions() & std::filesystem::perms::all, std::filesystem::perms(0755));
    }
    expect_no_leftovers();
}

TEST_F(BundleReplacementTest, HostileOrBrokenArchivesLeaveTheBundleAndTheDiskAlone)
{
    auto good = make_hub_package("0.2.0");
    // Has no executable in Contents/MacOS and would not install even without the extra entry. The
    // exact message is therefore what proves that the hostile entry was the cause.
    std::vector<TarEntry> const base = {
        { "Hub.app", Kind::Folder, "", 0755 },
        { "Hub.app/Contents", Kind::Folder, "", 0755 },
        { "Hub.app/Contents/Info.plist", Kind::File, "new", 0644 },
    };
    // Appends one entry to a copy of base, so each row differs from the others by that entry
    // alone.
    auto with = [&](TarEntry extra) {
        auto entries = base;
        entries.push_back(std::move(extra));
        return make_tar_gz(entries);
    };
    // A symbolic link is followed from its own folder. For `Hub.app/Contents/l`, the target
    // `MacOS/../../..` goes down to MacOS, back to Contents, up to Hub.app and then above it, so
    // it leaves the bundle although it starts by descending. The bomb unpacks to 4,194,304 zero
    // bytes against a cap of 1,048,576, while its compressed form is tiny.
    struct Case {
        const char* name;
        std::string package;
        ExtractionLimits limits;
        // Empty means that any message will do, as long as there is one; damaged archives are held
        // to no exact wording.
        std::string expected;
    } const cases[] = {
        { "dot-dot", with({ "Hub.app/../outside", Kind::File, "x" }), {},
            "Refusing the archive entry `Hub.app/../outside`: its path is absolute or climbs out of the bundle with \"..\"" },
        { "absolute", with({ "/outside-absolute", Kind::File, "x" }), {},
            "Refusing the archive entry `/outside-absolute`: its path is absolute or climbs out of the bundle with \"..\"" },
        { "escaping link", with({ "Hub.app/Contents/escape", Kind::SymbolicLink, "../../../outside" }), {},
            "Refusing the archive entry `Hub.app/Contents/escape`: its symbolic link points outside the bundle" },
        { "absolute link", with({ "Hub.app/Contents/etc", Kind::SymbolicLink, "/etc" }), {},
            "Refusing the archive entry `Hub.app/Contents/etc`: its symbolic link points outside the bundle" },
        { "link that climbs after descending", with({ "Hub.app/Contents/l", Kind::SymbolicLink, "MacOS/../../.." }), {},
            "Refusing the archive entry `Hub.app/Contents/l`: its symbolic link points outside the bundle" },
        { "hard link to passwd", with({ "Hub.app/Contents/passwd", Kind::HardLink, "/etc/passwd" }), {},
            "Refusing the archive entry `Hub.app/Contents/passwd`: its hard link points outside the bundle" },
        // Three folders deep the link stays inside; hard-linked at the top its text climbs out.
        { "hard link to a symbolic link",
            make_tar_gz({ { "Hub.app", Kind::Folder, "", 0755 }, { "Hub.app/Contents/A/B", Kind::Folder, "", 0755 },
                { "Hub.app/Contents/A/B/up", Kind::SymbolicLink, "../../../x" },
                { "Hub.app/up", Kind::HardLink, "Hub.app/Contents/A/B/up" } }),
            {}, "Refusing the archive entry `Hub.app/up`: its hard link points to a symbolic link" },
        { "device", with({ "Hub.app/Contents/null", Kind::CharacterDevice, "" }), {},
            "Refusing the archive entry `Hub.app/Contents/null`: only files, folders and links can be installed" },
        { "fifo", with({ "Hub.app/Contents/pipe", Kind::Fifo, "" }), {},
            "Refusing the archive entry `Hub.app/Contents/pipe`: only files, folders and links can be installed" },
        { "file at the top", with({ "README", Kind::File, "x" }), {},
            "Refusing the archive entry `README`: the package must hold one folder, the application bundle" },
        { "bomb", with({ "Hub.app/Contents/zeros", Kind::File, std::string(4 << 20, '\0') }), { .max_total_bytes = 1 << 20 },
            "The package unpacks to more than 1048576 bytes" },
        { "too many entries", good, { .max_entries = 3 }, "The package holds more than 3 entries" },
        { "truncated", good.substr(0, good.size() / 2), {}, "" },
        { "not gzip", std::string("plain text, not an archive"), {}, "" },
        { "empty", std::string(), {}, "" },
    };
    for (auto const& c : cases) {
        auto installed = install(c.package, bundle_path(), c.limits);
        ASSERT_FALSE(installed) << c.name;
        if (!c.expected.empty())
            EXPECT_EQ(installed.message(), c.expected) << c.name;
        else
            EXPECT_FALSE(installed.message().empty()) << c.name;
        // Checked after every row, so damage is pinned to the archive that did it and the next row
        // starts from an intact bundle.
        expect_former_bundle(bundle_path());
        expect_no_leftovers();
    }
    // This path lies outside the fixture's folders, where expect_no_leftovers does not look.
    EXPECT_FALSE(std::filesystem::exists("/outside-absolute"));
}

TEST_F(BundleReplacementTest, LinksInsideTheBundleAreKept)
{
    // A hard link names its target from the top of the archive, a symbolic link from its own
    // folder, so the two kinds are written differently here. Contents/MacOS has no entry of its
    // own and must come into being with the first file in it.
    auto package = make_tar_gz({
        { "Hub.app", Kind::Folder, "", 0755 },
        { "Hub.app/Contents", Kind::Folder, "", 0755 },
        { "Hub.app/Contents/Info.plist", Kind::File, "new", 0644 },
        { "Hub.app/Contents/Frameworks/Q.framework/Versions/A", Kind::Folder, "", 0755 },
        { "Hub.app/Contents/Frameworks/Q.framework/Versions/A/Q", Kind::File, "library", 0755 },
        { "Hub.app/Contents/Frameworks/Q.framework/Versions/Current", Kind::SymbolicLink, "A" },
        { "Hub.app/Contents/Frameworks/Q.framework/Q", Kind::SymbolicLink, "Versions/Current/Q" },
        { "Hub.app/Contents/MacOS/hub", Kind::File, "binary", 0755 },
        { "Hub.app/Contents/MacOS/hub-link", Kind::SymbolicLink, "../Frameworks/Q.framework/Q" },
        { "Hub.app/Contents/MacOS/hub-hard", Kind::HardLink, "Hub.app/Contents/MacOS/hub" },
    });
    auto installed = install(package, bundle_path());
    ASSERT_TRUE(installed) << installed.message();
    // Reading goes through the whole chain: hub-link leads to Q.framework/Q, that to
    // Versions/Current/Q, and Current to A, whose Q holds "library". If one link were lost or
    // rewritten, the read would fail or give other text.
    EXPECT_EQ(read_file(bundle_path() / "Contents" / "MacOS" / "hub-link"), "library");
    EXPECT_EQ(read_file(bundle_path() / "Contents" / "MacOS" / "hub-hard"), "binary");
    EXPECT_EQ(read_file(bundle_path() / "Contents" / "Info.plist"), "new");
    expect_no_leftovers();
}

TEST_F(BundleReplacementTest, APackageThatHoldsNoAppBundleIsRefusedBeforeAnythingMoves)
{
    // These entries are complete only together; each refused row leaves one out, spoils it or adds
    // a second top-level folder.
    TarEntry const top { "Hub.app", Kind::Folder, "", 0755 };
    TarEntry const contents { "Hub.app/Contents", Kind::Folder, "", 0755 };
    TarEntry const plist { "Hub.app/Contents/Info.plist", Kind::File, "<plist/>", 0644 };
    TarEntry const macos { "Hub.app/Contents/MacOS", Kind::Folder, "", 0755 };
    // Named differently from the former bundle's `hub`, to show that any executable file in
    // Contents/MacOS is enough.
    TarEntry const renamed_executable { "Hub.app/Contents/MacOS/quillfrost-hub-2", Kind::File, "binary", 0755 };
    // The row that installs must stay last: it replaces the former bundle, and the refused rows
    // check that this bundle is still there. In the row without folder entries, the top-level
    // folders are known only from the paths of the files.
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        std::string expected; // empty: installs
    } const cases[] = {
        { "empty archive", {}, "The update package holds no app bundle: it is empty" },
        { "only the top folder", { top }, "The update package holds no app bundle: `Hub.app` lacks Contents/Info.plist" },
        { "no property list", { top, contents, macos, renamed_executable },
            "The update package holds no app bundle: `Hub.app` lacks Contents/Info.plist" },
        { "property list is a link",
            { top, contents, { "Hub.app/Contents/Info.plist", Kind::SymbolicLink, "MacOS/quillfrost-hub-2" }, macos,
                renamed_executable },
            "The update package holds no app bundle: `Hub.app` lacks Contents/Info.plist" },
        { "no MacOS folder", { top, contents, plist },
            "The update package holds no app bundle: `Hub.app` lacks an executable file in Contents/MacOS" },
        { "nothing executable", { top, contents, plist, macos, { "Hub.app/Contents/MacOS/hub", Kind::File, "text", 0644 } },
            "The update package holds no app bundle: `Hub.app` lacks an executable file in Contents/MacOS" },
        { "executable is a link",
            { top, contents, plist, macos, { "Hub.app/Contents/MacOS/hub", Kind::SymbolicLink, "../Info.plist" } },
            "The update package holds no app bundle: `Hub.app` lacks an executable file in Contents/MacOS" },
        { "two top-level folders",
            { top, contents, plist, macos, renamed_executable, { "Other.app/Contents/MacOS/x", Kind::File, "x", 0755 } },
            "The update package must hold one app bundle, but it holds more than one top-level entry: `Hub.app` and "
            "`Other.app`" },
        { "two top-level folders without folder entries",
            { { "A.app/Contents/Info.plist", Kind::File, "a", 0644 }, { "B.app/Contents/MacOS/b", Kind::File, "b", 0755 } },
            "The update package must hold one app bundle, but it holds more than one top-level entry: `A.app` and `B.app`" },
        { "a renamed executable installs", { top, contents, plist, macos, renamed_executable }, "" },
    };
    for (auto const& c : cases) {
        auto installed = install(make_tar_gz(c.entries), bundle_path());
        if (c.expected.empty()) {
            ASSERT_TRUE(installed) << c.name << ": " << installed.message();
            EXPECT_EQ(read_file(bundle_path() / "Contents" / "MacOS" / "quillfrost-hub-2"), "binary");
            // Exactly one name: the former `hub` must be gone, so the bundle was replaced and the
            // new files were not merged into the old ones.
            EXPECT_EQ(entries(bundle_path() / "Contents" / "MacOS"), std::vector<std::string> { "quillfrost-hub-2" });
        } else {
            ASSERT_FALSE(installed) << c.name;
            EXPECT_EQ(installed.message(), c.expected) << c.name;
            expect_former_bundle(bundle_path());
        }
        // Nothing may stay beside the bundle either, such as a backup or a half-moved copy.
        EXPECT_EQ(entries(bundle_path().parent_path()), std::vector<std::string> { "Quillfrost.app" }) << c.name;
        expect_no_leftovers();
    }
}

TEST_F(BundleReplacementTest, ATemporaryFolderOnAnotherVolumeStagesBesideTheBundle)
{
    // /dev/shm is a memory file system: another volume than the test's folder.
    std::filesystem::path const shared_memory = "/dev/shm";
    // Two paths are on the same file system when their st_dev is equal. In that case, or if either
    // status cannot be read, the test has nothing to show and is skipped.
    struct stat shm_status;
    struct stat root_status;
    if (::stat(shared_memory.c_str(), &shm_status) != 0 || ::stat(m_root.path().c_str(), &root_status) != 0
        || shm_status.st_dev == root_status.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // The process id keeps test processes that run at the same time out of each other's folder.
    auto elsewhere = shared_memory / ("quillfrost-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(elsewhere);
    // Takes the place of the TMPDIR set by the fixture, until the end of the test. A rename cannot
    // cross file systems, so the extracted bundle could not simply be moved from here to its
    // place.
    setenv("TMPDIR", elsewhere.c_str(), 1);

    // A read-only folder in the former bundle: it still goes, on every road.
    std::filesystem::create_directories(bundle_path() / "Contents" / "Resources" / "locked");
    write_file(bundle_path() / "Contents" / "Resources" / "locked" / "file", "x");
    // Without write permission on the folder, an ordinary user cannot delete the file in it, so
    // clearing away the former bundle takes more than a plain recursive delete.
    std::filesystem::permissions(bundle_path() / "Contents" / "Resources" / "locked", std::filesystem::perms(0555));

    // A package with only its top folder is refused. Running it first shows that staging beside
    // the bundle is also cleared away after a failure.
    auto refused = install(make_tar_gz({ { "Hub.app", Kind::Folder, "", 0755 } }), bundle_path());
    EXPECT_FALSE(refused);
    EXPECT_EQ(entries(bundle_path().parent_path()), std::vector<std::string> { "Quillfrost.app" });
    auto installed = install(make_hub_package("0.2.0"), bundle_path());
    EXPECT_TRUE(installed) << installed.message();
    EXPECT_EQ(read_file(bundle_path() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    EXPECT_EQ(entries(bundle_path().parent_path()), std::vector<std::string> { "Quillfrost.app" });
    // The other volume must be left empty as well; expect_no_leftovers does not look there.
    EXPECT_EQ(entries(elsewhere), std::vector<std::string> {});
    std::filesystem::remove_all(elsewhere);
    setenv("TMPDIR", m_temporary.c_str(), 1);
}

TEST_F(BundleReplacementTest, AFailedFinalMoveBringsTheFormerBundleBack)
{
    // An append-only temporary folder lets the former bundle move into the backup folder but
    // keeps the extracted bundle from moving out of it: the final move fails.
    if (!set_inode_flag(m_temporary, "+a"))
        GTEST_SKIP() << "chattr +a is not supported on this file system";
    auto installed = install(make_hub_package("0.2.0"), bundle_path());
    // Cleared before the first assertion, since ASSERT leaves the test at once and a folder that
    // is still append-only could not be deleted afterwards.
    set_inode_flag(m_temporary, "-a");
    ASSERT_FALSE(installed);
    // The system's own text for the failed move; it must reach the caller and not be hidden by the
    // work of bringing the bundle back.
    EXPECT_EQ(installed.message(), "Operation not permitted");
    expect_former_bundle(bundle_path());
    // While the flag was set nothing could be removed from this folder, so the test empties it by
    // hand and does not call expect_no_leftovers.
    std::filesystem::remove_all(m_temporary);
    std::filesystem::create_directories(m_temporary);
}

TEST_F(BundleReplacementTest, AFolderWeMayNotWriteGoesThroughTheAdministratorPrompt)
{
    // The flag goes on the folder that holds the bundle. An immutable folder lets no entry be
    // added, removed or renamed, even by root, so the direct move fails whoever runs the test.
    auto applications = bundle_path().parent_path();
    if (!set_inode_flag(applications, "+i"))
        GTEST_SKIP() << "chattr +i is not supported on this file system";
    auto log = m_tools / "calls.log";
    setenv("QUILLFROST_TOOL_LOG", log.c_str(), 1);

    // Cancelling the password prompt.
    write_file(m_tools / "osascript-cancel", "");
    auto cancelled = install(make_hub_package("0.2.0"), bundle_path());
    // Removed at once, or the second attempt would be cancelled too.
    std::filesystem::remove(m_tools / "osascript-cancel");
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(cancelled ? "" : cancelled.message(), "Failed to move the new app into place");
    expect_former_bundle(bundle_path());

    // Entering the password: the stand-in lifts the lock for the command, as root would.
    write_file(m_tools / "osascript-unlock", applications.string());
    auto installed = install(make_hub_package("0.2.0"), bundle_path());
    // Lifted before the assertion, because a folder left immutable would defeat the fixture's own
    // cleanup.
    set_inode_flag(applications, "-i");
    unsetenv("QUILLFROST_TOOL_LOG");
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_EQ(read_file(bundle_path() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    auto calls = read_file(log);
    // The log separates arguments by tabs. The text stops at the second path's opening quote,
    // because that path lies in a temporary folder whose name the test does not know.
    EXPECT_NE(calls.find("osascript\t-e\tdo shell script \"mv -f '" + bundle_path().string() + "' '"), std::string::npos)
        << calls;
    EXPECT_NE(calls.find("\" with administrator privileges\n"), std::string::npos) << calls;
    expect_no_leftovers();
}

TEST_F(BundleReplacementTest, TheAdministratorCommandQuotesEveryPath)
{
    auto bundle = m_root / "Applications" / "Quill's \"Hub\" \\ $HOME.app";
    make_bundle(bundle, "0.1.4");
    auto applications = bundle.parent_path();
    if (!set_inode_flag(applications, "+i"))
        GTEST_SKIP() << "chattr +i is not supported on this file system";
    write_file(m_tools / "osascript-unlock", applications.string());
    auto installed = install(make_hub_package("0.2.0"), bundle);
    set_inode_flag(applications, "-i");
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_EQ(read_file(bundle / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    // The fixture's own bundle lies in the same unlocked folder; a path that was split or expanded
    // wrongly must not have touched it.
    expect_former_bundle(bundle_path());
    expect_no_leftovers();
}

// A password prompt nobody answers, and a touch that hangs, are given up on at their limits (a
// second here, in place of the shipped hour and two minutes): the first update fails with a
// text that says so and keeps the former bundle, the second is in place all the same; neither
// leaves a folder or a process behind.
TEST_F(BundleReplacementTest, ToolsThatNeverEndAreGivenUpOnAtTheirLimits)
{
    using namespace std::chrono_literals;
    auto applications = bundle_path().parent_path();
    if (!set_inode_flag(applications, "+i"))
        GTEST_SKIP() << "chattr +i is not supported on this file system";
    write_file(m_tools / "osascript-unanswered", "");
    // Only the limit for the administrator's move is shortened; the one for touch keeps its
    // default.
    auto unanswered = install(make_hub_package("0.2.0"), bundle_path(), {}, { .administrator_move = 1s });
    // Also prepares the second half: with the folder writable again, that update needs no prompt
    // and gets as far as touch.
    set_inode_flag(applications, "-i");
    std::filesystem::remove(m_tools / "osascript-unanswered");
    EXPECT_EQ(
        unanswered ? "" : unanswered.message(), "Failed to move the new app into place: osascript did not end within 1 second");
    expect_former_bundle(bundle_path());
    expect_no_leftovers();
    // A child that has ended but was never waited for counts as well, so killing the tool is not
    // enough; it must also be reaped.
    EXPECT_EQ(own_child_processes(), 0u) << "osascript was left running or unreaped";

    // An ignored signal stays ignored across exec, so the sleep does not react to SIGTERM and
    // would run for a day, 86,400 seconds. Ending it takes a signal that cannot be ignored.
    write_file(m_tools / "touch", "#!/bin/sh\ntrap '' TERM\nexec sleep 86400\n");
    // The script was written as a plain file and must be made executable before it can be run as a
    // tool.
    std::filesystem::permissions(m_tools / "touch", std::filesystem::perms::owner_all);
    auto installed = install(make_hub_package("0.2.0"), bundle_path(), {}, { .touch = 1s });
    // The new bundle is already in place when touch runs, so giving up on touch must not turn the
    // update into a failure.
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_EQ(read_file(bundle_path() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    expect_no_leftovers();
    EXPECT_EQ(own_child_processes(), 0u) << "touch was left running or unreaped";
}
