#include "commands/install/install_dmg.hpp"
#include "support/child_processes.hpp"
#include "support/minisign_key.hpp"
#include "support/stand_in_tools.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sys/xattr.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// Lists the paths, the bundle's own included, that still carry the quarantine attribute. The
// bundle must exist, because the directory iterator throws otherwise.
std::vector<std::string> quarantined_entries(const std::filesystem::path& bundle)
{
    std::vector<std::string> found;
    auto check = [&](const std::filesystem::path& path) {
        // getxattr follows links and would report the attribute of the target, so links are left
        // out.
        if (std::filesystem::is_symlink(path))
            return;
        // With a null buffer and size 0 the call returns the length of the value, so even an empty
        // attribute counts as present; -1 means it is absent or cannot be read.
        if (getxattr(path.c_str(), "user.com.apple.quarantine", nullptr, 0) >= 0)
            found.push_back(path.string());
    };
    check(bundle);
    for (auto const& entry : std::filesystem::recursive_directory_iterator(bundle))
        check(entry.path());
    return found;
}

// Counts the calls that begin with the given words. "hdiutil detach" alone matches plain and
// forced detaches, whereas adding the mount point and -quiet leaves out the forced ones, which
// have -force in that place.
size_t count_calls(const std::vector<std::vector<std::string>>& calls, const std::vector<std::string>& prefix)
{
    return std::count_if(calls.begin(), calls.end(), [&](const std::vector<std::string>& call) {
        // The size is compared first, because std::equal reads as many words from the call as
        // prefix has.
        return call.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), call.begin());
    });
}

class InstallDmg : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::filesystem::path const applications = folder / "Applications";
    std::filesystem::path const working = folder / "work";

    void SetUp() override
    {
        std::filesystem::create_directory(applications);
        std::filesystem::create_directory(working);
    }

    // Each image is made at the same path, which does no harm because the caller gets the bytes
    // and not the file.
    std::string image_of(const StandInApp& app)
    {
        auto path = folder / "made.dmg";
        make_stand_in_image(app, path);
        return read_file(path);
    }

    // Empties the working folder first, because install_dmg refuses an image file or mount point
    // left there by an earlier run. The Applications folder is kept, so a second call in a test is
    // an update.
    Result<void> install(const std::string& image, const StandInTools& tools, const std::string& name = "Corvane",
        const InstallTimeLimits& time_limits = {})
    {
        std::filesystem::remove_all(working);
        std::filesystem::create_directory(working);
        return install_dmg(working, applications, name, image, { tools.path(), "Q7F3H2K9LM", time_limits });
    }
};

}

// Installs into an empty folder and then over the existing bundle. Both images are made with the
// quarantine set, so finding none afterwards shows that it was cleared.
TEST_F(InstallDmg, InstallsAndUpdatesWithoutLeavingHiddenEntries)
{
    StandInTools tools;
    auto installed = install(image_of({ .version = "1.0.0", .quarantine = true }), tools);
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");
    EXPECT_EQ(quarantined_entries(applications / "Corvane.app"), std::vector<std::string> {});

    auto updated = install(image_of({ .version = "2.0.0", .quarantine = true }), tools);
    ASSERT_TRUE(updated) << updated.message();
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "2.0.0");
    EXPECT_EQ(quarantined_entries(applications / "Corvane.app"), std::vector<std::string> {});

    // The log covers both installs, and the indexes 0 to 4 used below belong to the first.
    auto calls = tools.calls();
    auto mount_point = (working / "volume").string();
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0],
        (std::vector<std::string> { "hdiutil", "attach", (working / "Corvane.dmg").string(), "-mountpoint", mount_point,
            "-nobrowse", "-readonly", "-noautoopen", "-quiet" }));
    EXPECT_EQ(calls[1][0], "ditto");
    EXPECT_EQ(calls[1][1], (working / "volume" / "Corvane.app").string());
    // The staged name ends in a part that varies, so only its beginning is compared. The xattr
    // call must name this same path, which shows that the quarantine is cleared on the staged
    // copy.
    EXPECT_TRUE(calls[1][2].starts_with((applications / ".Corvane.app.installing-").string())) << calls[1][2];
    // The detach runs beside the publisher check, so the two may come in either order; the
    // quarantine is cleared only once the check has passed.
    auto const detach = std::vector<std::string> { "hdiutil", "detach", mount_point, "-quiet" };
    EXPECT_TRUE(calls[2] == detach || calls[3] == detach);
    // Whichever of the two places the detach did not take must hold the signature check.
    EXPECT_EQ((calls[2] == detach ? calls[3] : calls[2])[0], "codesign");
    EXPECT_EQ(calls[4], (std::vector<std::string> { "xattr", "-rd", "com.apple.quarantine", calls[1][2] }));
    // One for each install; a forced second attempt would raise the count.
    EXPECT_EQ(count_calls(calls, { "hdiutil", "detach" }), 2u);
    EXPECT_EQ(entries(working / "volume"), std::vector<std::string> {}) << "the image is still attached";
}

// With version 1.0.0 in place, each image fails at a different point of the update. The old bundle
// must remain the only entry, so a staged copy left behind would show as well.
TEST_F(InstallDmg, FailuresLeaveTheDestinationAsItWas)
{
    StandInTools tools;
    ASSERT_TRUE(install(image_of({ .version = "1.0.0" }), tools));

    struct Case {
        const char* name;
        std::string image;
        std::string expected;
        // 0 when the attach itself fails, since nothing is mounted then, and 1 for a failure at
        // any step after it.
        size_t detaches;
    } const cases[] = {
        { "not a disk image", "junk bytes", "hdiutil attach failed: hdiutil: attach failed - image not recognized\n", 0 },
        { "image without the bundle", image_of({ .name = "Lumiel" }),
            "Failed to copy app: ditto: " + (working / "volume" / "Corvane.app").string() + ": No such file or directory\n", 1 },
        { "signed by another team", image_of({ .version = "2.0.0", .team = "ZZZZZZZZZZ" }),
            "The downloaded app is not signed by Quillfrost: test-requirement: code failed to satisfy specified code "
            "requirement(s)",
            1 },
        { "nested code altered", image_of({ .version = "2.0.0", .tamper = true }),
            "The downloaded app is not signed by Quillfrost: ", 1 },
    };
    for (auto const& c : cases) {
        // The log grows through the whole test, so the calls made before this case are cut off:
        // with 5 before and 8 after, the last 3 are examined.
        auto before = tools.calls().size();
        auto failed = install(c.image, tools);
        ASSERT_FALSE(failed) << c.name;
        EXPECT_TRUE(failed.message().starts_with(c.expected)) << c.name << ": " << failed.message();
        EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" }) << c.name;
        EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0") << c.name;
        auto calls = tools.calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
        EXPECT_EQ(count_calls(calls, { "hdiutil", "detach", (working / "volume").string(), "-quiet" }), c.detaches) << c.name;
        // The quarantine must stay untouched on a copy that was not accepted.
        EXPECT_EQ(count_calls(calls, { "xattr" }), 0u) << c.name;
        if (c.detaches) {
            EXPECT_EQ(entries(working / "volume"), std::vector<std::string> {}) << c.name << ": the image is still attached";
        }
    }
}

// A plain detach that fails is followed by one with -force, and the install succeeds whether or
// not the second attempt works.
TEST_F(InstallDmg, ForcesTheDetachWhenTheVolumeIsBusy)
{
    StandInTools busy(ToolEnvironment { { "QUILLFROST_HDIUTIL_DETACH", "busy" } });
    auto installed = install(image_of({}), busy);
    ASSERT_TRUE(installed) << installed.message();
    auto calls = busy.calls();
    auto mount_point = (working / "volume").string();
    EXPECT_EQ(count_calls(calls, { "hdiutil", "detach", mount_point, "-quiet" }), 1u);
    EXPECT_EQ(count_calls(calls, { "hdiutil", "detach", mount_point, "-force", "-quiet" }), 1u);
    EXPECT_EQ(entries(working / "volume"), std::vector<std::string> {});

    // A volume that stays attached does not change the outcome.
    StandInTools stuck(ToolEnvironment { { "QUILLFROST_HDIUTIL_DETACH", "stuck" } });
    auto still_installed = install(image_of({ .version = "2.0.0" }), stuck);
    ASSERT_TRUE(still_installed) << still_installed.message();
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "2.0.0");
    EXPECT_EQ(count_calls(stuck.calls(), { "hdiutil", "detach", mount_point, "-force", "-quiet" }), 1u);
    std::error_code ignored;
    // Gives the owner full rights on the volume folder, which are needed to delete what is in it
    // when the temporary folder is cleaned up. A failure here is ignored.
    std::filesystem::permissions(working / "volume", std::filesystem::perms::owner_all, ignored);
}

// A tool that never ends is killed at its limit (a second here, in place of the shipped half
// hour): the installation fails with a text that names the tool, the copy goes, the image is
// detached and the tool reaped. The quarantine step never fails an installation.
TEST_F(InstallDmg, AToolThatNeverEndsIsGivenUpOnAtItsLimitAndLeavesNothingBehind)
{
    using namespace std::chrono_literals;
    // Installed with tools that respond, so the failing cases have a version 1.0.0 that must
    // survive. The xattr case has to stay last, because it succeeds and leaves 2.0.0 behind.
    ASSERT_TRUE(install(image_of({ .version = "1.0.0" }), StandInTools()));
    struct Case {
        const char* variable;
        // A pointer to the member this case shortens, so one loop can set a different field each
        // time.
        std::chrono::nanoseconds InstallTimeLimits::*limit;
        const char* expected; // empty: the installation succeeds
    } const cases[] = {
        { "QUILLFROST_HDIUTIL_ATTACH", &InstallTimeLimits::attach, "hdiutil attach failed: hdiutil did not end within 1 second" },
        { "QUILLFROST_DITTO", &InstallTimeLimits::copy, "Failed to copy app: ditto did not end within 1 second" },
        { "QUILLFROST_CODESIGN", &InstallTimeLimits::publisher_check,
            "Failed to check the app's signature: codesign did not end within 1 second" },
        { "QUILLFROST_XATTR", &InstallTimeLimits::quarantine, "" },
    };
    for (auto const& c : cases) {
        StandInTools hanging(ToolEnvironment { { c.variable, "hang" } });
        InstallTimeLimits limits;
        // The other limits keep their defaults, so the one second in the message can only come
        // from the tool that hangs.
        limits.*c.limit = 1s;
        auto installed = install(image_of({ .version = "2.0.0" }), hanging, "Corvane", limits);
        // True when the text is not empty, as an empty one starts with its terminating zero.
        if (*c.expected) {
            EXPECT_EQ(installed ? "" : installed.message(), c.expected) << c.variable;
            EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0") << c.variable;
        } else {
            EXPECT_TRUE(installed) << c.variable << ": " << installed.message();
            EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "2.0.0") << c.variable;
            EXPECT_FALSE(quarantined_entries(applications / "Corvane.app").empty()) << "the quarantine was cleared after all";
        }
        EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" }) << c.variable;
        EXPECT_EQ(entries(working / "volume"), std::vector<std::string> {}) << c.variable << ": the image is still attached";
        EXPECT_EQ(own_child_processes(), 0u) << c.variable << ": the tool was left running or unreaped";
    }
}

// Calls install_dmg itself, because the fixture's install would recreate the working folder whose
// state is being tested.
TEST_F(InstallDmg, ReportsFileSystemFailures)
{
    StandInTools tools;
    auto image = image_of({});
    auto unsaved = install_dmg(folder / "missing", applications, "Corvane", image, { tools.path(), "Q7F3H2K9LM" });
    EXPECT_EQ(unsaved ? "" : unsaved.message(), "Failed to save DMG: No such file or directory");

    // The image can be saved this time, but the name of the mount point is taken. Even an empty
    // folder there is refused and not reused.
    std::filesystem::create_directory(working / "volume");
    auto no_mount_point = install_dmg(working, applications, "Corvane", image, { tools.path(), "Q7F3H2K9LM" });
    EXPECT_EQ(no_mount_point ? "" : no_mount_point.message(), "Failed to create a mount point: File exists");
}

// The image file must be created new, so whatever already has its name makes the save fail. The
// link to nothing matters most: following it would find no file and create one elsewhere.
TEST_F(InstallDmg, AFileOrLinkPlantedAtTheImageNameFailsTheInstall)
{
    StandInTools tools;
    auto image = image_of({});
    auto outside = folder / "outside.dmg";
    write_file(outside, "not the hub's");
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
    } const cases[] = {
        { "a file", [](const std::filesystem::path& at) { write_file(at, "planted"); } },
        { "a link to a file", [&](const std::filesystem::path& at) { std::filesystem::create_symlink(outside, at); } },
        { "a link to nothing",
            [&](const std::filesystem::path& at) { std::filesystem::create_symlink(folder / "nowhere.dmg", at); } },
    };
    for (auto const& c : cases) {
        // Each case needs a free name, since create_symlink throws when something is already
        // there.
        std::filesystem::remove_all(working);
        std::filesystem::create_directory(working);
        c.plant(working / "Corvane.dmg");
        auto before = tools.calls().size();
        auto failed = install_dmg(working, applications, "Corvane", image, { tools.path(), "Q7F3H2K9LM" });
        EXPECT_EQ(failed ? "" : failed.message(), "Failed to save DMG: File exists") << c.name;
        EXPECT_EQ(tools.calls().size(), before) << c.name << ": nothing may be attached";
        EXPECT_EQ(entries(applications), std::vector<std::string> {}) << c.name;
    }
    // Neither link was written through: the first target keeps its text and the second was not
    // created.
    EXPECT_EQ(read_file(outside), "not the hub's");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.dmg"));
}

TEST_F(InstallDmg, ACopyThatIsNotAFolderIsNeverSwappedIn)
{
    StandInTools tools;
    ASSERT_TRUE(install(image_of({ .version = "1.0.0" }), tools));
    // A copying tool that leaves a link to what it was given at the staged name: what the
    // check before the copy saw is not what lies in the Applications folder afterwards.
    auto ditto = tools.path() / "ditto";
    // $1 is the bundle on the volume and $2 the staged name. The script ends with success, so only
    // a look at what it left can reveal the link.
    write_file(ditto, "#!/bin/sh\nln -s \"$1\" \"$2\"\n");
    // The script has to be executable to be started in place of the tool.
    std::filesystem::permissions(ditto, std::filesystem::perms::owner_all);

    auto refused = install(image_of({ .version = "2.0.0" }), tools);
    EXPECT_EQ(refused ? "" : refused.message(), "Failed to copy app: Corvane.app on the disk image is not a folder");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    // is_symlink looks at the entry itself and not at its target, so a link swapped in under the
    // final name would be noticed.
    EXPECT_FALSE(std::filesystem::is_symlink(applications / "Corvane.app"));
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");
    EXPECT_EQ(count_calls(tools.calls(), { "codesign" }), 1u) << "only the first install's copy is checked";
}
