// What killed installs and updates leave, found by the next command through
// quillfrost-hub-invoke: each clears what its own bundle or applications folder left and
// nothing else, never through a link, across a mount or into another user's folder, and puts
// back a former hub that a leftover holds as its only copy.

#include "commands/install/install_names.hpp"
#include "support/hub_bundle.hpp"
#include "support/hub_runner.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_key.hpp"
#include "support/running_copy.hpp"
#include "support/stand_in_tools.hpp"
#include "support/update_package.hpp"
#include "sys/json/json.hpp"
#include "sys/process/process.hpp"
#include "sys/text/text.hpp"
#include "updater/administrator_script.hpp"
#include "updater/update_leftovers.hpp"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

constexpr const char* new_hub = "#!/bin/sh\necho hub 0.2.0\n";
constexpr const char* no_bundle_in_package = "The update package holds no app bundle: `Hub.app` lacks Contents/Info.plist";

// The id of a process that has ended (and been reaped): what a killed command's names hold.
std::string ended_process_id()
{
    auto ended = run_process({ .program = "sh", .arguments = { "-c", "echo $$" } });
    EXPECT_TRUE(ended && ended->succeeded());
    return ended ? trim_white_space(ended->standard_output) : "";
}

std::string error_text(const RunnerRun& run)
{
    auto parsed = Json::parse(run.result(), nullptr, false);
    return parsed.is_string() ? parsed.get<std::string>() : run.result();
}

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool link_at(const std::filesystem::path& path)
{
    std::error_code ignored;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored));
}

void change_owner(const std::filesystem::path& path, bool recursive = false)
{
    std::vector<std::string> arguments;
    if (recursive)
        arguments.push_back("-R");
    arguments.insert(arguments.end(), { "65534:65534", path.string() });
    auto owned = run_process({ .program = "chown", .arguments = arguments });
    ASSERT_TRUE(owned && owned->succeeded()) << path;
}

// A folder of the hub's machine: the temporary folder every command shares, the applications
// folder installs go to, and the hub's own bundle that updates replace.
class LeftoverRunner : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::filesystem::path const temporary = folder / "tmp";
    std::filesystem::path const applications = folder / "Applications";
    std::filesystem::path const bundle = applications / "Quillfrost.app";
    std::string const ended = ended_process_id();
    StandInTools tools;
    MinisignKey key;
    LoopbackServer server;
    std::string image;
    std::map<std::string, std::string> packages;

    void SetUp() override
    {
        std::filesystem::create_directories(temporary);
        std::filesystem::create_directories(applications);
        write_former_bundle(bundle);
        make_stand_in_image({ .version = "1.0.0" }, folder / "image.dmg");
        image = read_file(folder / "image.dmg");
        packages = { { "whole", make_hub_package("0.2.0") },
            { "empty", make_tar_gz({ { "Hub.app", TarEntry::Kind::Folder, "", 0755 } }) } };
        server.routes().Get("/download/corvane/mac", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.get_param_value("format") == "signature")
                response.set_content(key.sign(image), "text/plain");
            else
                response.set_content(image, "application/octet-stream");
        });
        server.routes().Get(R"(/feed/(\w+)/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            auto kind = request.matches[1].str();
            Json platform
                = { { "url", server.url("/package/" + kind) }, { "signature", encode_base64(key.sign(packages.at(kind))) } };
            Json document
                = { { "version", "0.2.0" }, { "platforms", { { "darwin-x86_64", platform }, { "darwin-aarch64", platform } } } };
            response.set_content(document.dump(), "application/json");
        });
        server.routes().Get(R"(/package/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
            response.set_content(packages.at(request.matches[1].str()), "application/octet-stream");
        });
        server.start();
    }

    Json install_config() const
    {
        return { { "downloadsOrigin", server.url("") }, { "installerPublicKey", key.public_key() }, { "teamId", "Q7F3H2K9LM" },
            { "caFile", test_certificates().ca_file.string() }, { "applicationsDir", applications.string() },
            { "toolsPath", tools.path().string() } };
    }

    // `package` names what the feed offers: "whole", or "empty" (no app bundle in it).
    Json update_config(const std::filesystem::path& hub, const std::string& package) const
    {
        return { { "updaterEndpoints", { server.url("/feed/" + package + "/{{target}}-{{arch}}/{{current_version}}") } },
            { "updaterPublicKey", encode_base64(key.public_key_file()) }, { "caFile", test_certificates().ca_file.string() },
            { "executablePath", (hub / "Contents" / "MacOS" / "quillfrost-hub").string() },
            { "toolsPath", stand_in_tools_dir().string() } };
    }

    RunnerOptions in_temporary() const { return { .environment = { "TMPDIR=" + temporary.string() } }; }

    RunnerRun update(const std::filesystem::path& hub, const std::string& package, RunnerOptions options) const
    {
        return run_runner(update_config(hub, package), folder / "update.json", "install_hub_update", "{}", options);
    }
};

}

// Two hubs on one machine, in two folders under one name, sharing the temporary folder.
TEST_F(LeftoverRunner, AnUpdateClearsOnlyWhatItsOwnBundleLeft)
{
    if (!strace_can_trace())
        GTEST_SKIP() << "strace cannot trace here";
    auto const second = folder / "Elsewhere" / "Quillfrost.app";
    write_former_bundle(second);

    // The first hub's update is killed as it moves the new bundle in, on a file system that
    // cannot swap the two: its path is empty, its only copy in the temporary folder.
    auto killed = in_temporary();
    killed.wrapper = { "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat2", "-e",
        "inject=renameat2:error=EINVAL", "-e", "inject=rename:signal=SIGKILL:when=2" };
    auto first_killed = update(bundle, "whole", killed);
    ASSERT_FALSE(std::filesystem::exists(bundle)) << first_killed.standard_output << first_killed.standard_error;
    std::filesystem::path only_copy;
    for (auto const& name : entries(temporary)) {
        if (former_bundle_intact(temporary / name / updater::former_bundle_name))
            only_copy = temporary / name / updater::former_bundle_name;
    }
    ASSERT_FALSE(only_copy.empty()) << ::testing::PrintToString(entries(temporary));
    auto const left = entries(temporary);

    auto second_updated = update(second, "whole", in_temporary());
    EXPECT_EQ(second_updated.exit_code, 0) << second_updated.standard_output << second_updated.standard_error;
    EXPECT_EQ(read_file(second / "Contents" / "MacOS" / "hub"), new_hub);
    EXPECT_EQ(entries(temporary), left);
    EXPECT_TRUE(former_bundle_intact(only_copy));
    EXPECT_FALSE(std::filesystem::exists(bundle));

    // The first hub's own next update puts its former bundle back before anything else, so an
    // update that then fails leaves it whole.
    auto first_again = update(bundle, "empty", in_temporary());
    EXPECT_EQ(first_again.exit_code, 1);
    EXPECT_EQ(error_text(first_again), no_bundle_in_package);
    EXPECT_TRUE(former_bundle_intact(bundle));
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

namespace {

enum class Command { Install, Update };

// One leftover in place and the runner started on it: what the case planted, where, and how
// the runner is started (another user, a mount of its own, a descriptor limit).
struct Scene {
    std::filesystem::path const& root;
    std::filesystem::path const& temporary;
    std::filesystem::path const& applications;
    std::filesystem::path const& bundle;
    std::string const& ended;
    RunnerOptions options;
    std::string package { "whole" };
    std::filesystem::path ca_file;
    std::filesystem::path planted; // the leftover
    std::filesystem::path theirs; // what must stay as it was
};

struct CleanupCase {
    const char* name;
    Command command;
    // Plants the leftover; the reason when that cannot be done here.
    std::function<std::optional<std::string>(Scene&)> plant;
    int exit_code;
    std::function<void(const Scene&, const RunnerRun&, const std::vector<std::vector<std::string>>& calls)> check;
};

std::string update_folder(const Scene& scene, const std::filesystem::path& hub, const std::string& rest)
{
    return updater::update_folder_prefix_in_temporary(hub) + scene.ended + "-" + rest;
}

// Runs the runner in a mount namespace of its own in which `source` is bound at `target`,
// so that nothing outside it sees the mount, and no test can leave one behind.
std::optional<std::string> bind_for_the_runner(
    Scene& scene, const std::filesystem::path& source, const std::filesystem::path& target)
{
    std::filesystem::create_directories(target);
    auto probe = run_process({ .program = "unshare",
        .arguments = { "-m", "--propagation", "private", "mount", "--bind", source.string(), target.string() } });
    if (!probe || !probe->succeeded())
        return "a folder cannot be bound in a private mount namespace here: " + (probe ? probe->standard_error : probe.message());
    scene.options.wrapper = { "unshare", "-m", "--propagation", "private", "sh", "-c",
        "mount --bind \"$1\" \"$2\" || exit 97\nshift 2\nexec \"$@\"", "sh", source.string(), target.string() };
    return std::nullopt;
}

// A user's folder with a folder and a file in it, as the user left them.
void make_users_folder(const std::filesystem::path& folder)
{
    write_file(folder / "notes.txt", "mine");
    write_file(folder / "volume" / "photo.jpg", "mine too");
}

bool users_folder_intact(const std::filesystem::path& folder)
{
    return read_file(folder / "notes.txt") == "mine" && read_file(folder / "volume" / "photo.jpg") == "mine too";
}

bool detached_under(const std::vector<std::vector<std::string>>& calls, const std::filesystem::path& path)
{
    return std::any_of(calls.begin(), calls.end(), [&](const std::vector<std::string>& call) {
        return call.size() > 2 && call[0] == "hdiutil" && call[1] == "detach" && call[2].starts_with(path.string());
    });
}

// Folders nested `depth` deep, made one below the other, since a path to the deepest one is
// longer than the system takes.
void make_nested_folders(const std::filesystem::path& top, int depth)
{
    std::filesystem::create_directories(top);
    int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && folder >= 0; ++level) {
        ::mkdirat(folder, "d", 0755);
        int below = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = below;
    }
    ASSERT_GE(folder, 0) << "cannot make " << depth << " nested folders";
    int file = ::openat(folder, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    ::close(file);
    ::close(folder);
}

std::vector<CleanupCase> cleanup_cases()
{
    return {
        { "LinkNamedAsAnInstallsWorkingFolder", Command::Install,
            [](Scene& scene) -> std::optional<std::string> {
                scene.theirs = scene.root / "Documents";
                make_users_folder(scene.theirs);
                scene.planted = scene.temporary / (working_folder_base(scene.applications) + "-" + scene.ended + "-1700");
                std::filesystem::create_directory_symlink(scene.theirs, scene.planted);
                return std::nullopt;
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>& calls) {
                EXPECT_TRUE(users_folder_intact(scene.theirs));
                EXPECT_FALSE(detached_under(calls, scene.planted)) << ::testing::PrintToString(calls);
                EXPECT_FALSE(link_at(scene.planted));
            } },
        { "LinkInAndNamedAsAnUpdatesFolder", Command::Update,
            [](Scene& scene) -> std::optional<std::string> {
                scene.theirs = scene.root / "Documents";
                make_users_folder(scene.theirs);
                write_former_bundle(scene.theirs / updater::former_bundle_name);
                scene.planted = scene.temporary / update_folder(scene, scene.bundle, "backup-aB3dE9");
                std::filesystem::create_directory_symlink(scene.theirs, scene.planted);
                auto holding_a_link = scene.temporary / update_folder(scene, scene.bundle, "cD4eF5");
                std::filesystem::create_directories(holding_a_link / "Contents");
                std::filesystem::create_directory_symlink(scene.theirs, holding_a_link / "Contents" / "Resources");
                return std::nullopt;
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>&) {
                EXPECT_TRUE(users_folder_intact(scene.theirs));
                EXPECT_TRUE(former_bundle_intact(scene.theirs / updater::former_bundle_name));
                EXPECT_EQ(entries(scene.temporary), std::vector<std::string> {});
            } },
        // A link that the put-back would follow, while the hub lacks its Info.plist.
        { "LinkNamedAsAnUpdatesBackupBesideAnIncompleteHub", Command::Update,
            [](Scene& scene) -> std::optional<std::string> {
                std::filesystem::remove(scene.bundle / "Contents" / "Info.plist");
                scene.theirs = scene.root / "Documents";
                make_users_folder(scene.theirs);
                write_former_bundle(scene.theirs / updater::former_bundle_name);
                scene.planted = scene.temporary / update_folder(scene, scene.bundle, "backup-aB3dE9");
                std::filesystem::create_directory_symlink(scene.theirs, scene.planted);
                return std::nullopt;
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>&) {
                EXPECT_TRUE(users_folder_intact(scene.theirs));
                EXPECT_TRUE(former_bundle_intact(scene.theirs / updater::former_bundle_name));
                EXPECT_EQ(read_file(scene.bundle / "Contents" / "MacOS" / "hub"), new_hub);
            } },
        { "FolderOfAnotherFileSystemMountedInAStagedCopy", Command::Install,
            [](Scene& scene) -> std::optional<std::string> {
                struct stat shared_memory;
                struct stat ours;
                if (::stat("/dev/shm", &shared_memory) != 0 || ::stat(scene.root.c_str(), &ours) != 0
                    || shared_memory.st_dev == ours.st_dev)
                    return "no second file system at /dev/shm";
                scene.theirs = std::filesystem::path("/dev/shm") / ("quillfrost-test-" + scene.root.filename().string());
                make_users_folder(scene.theirs);
                scene.planted = scene.applications / (".Corvane.app.installing-" + scene.ended + "-1700");
                write_file(scene.planted / "Contents" / "Info.plist", "staged");
                return bind_for_the_runner(scene, scene.theirs, scene.planted / "Contents" / "Resources");
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>&) {
                EXPECT_TRUE(users_folder_intact(scene.theirs));
                // Left alone with the folders above it.
                EXPECT_TRUE(std::filesystem::exists(scene.planted / "Contents" / "Resources"));
                EXPECT_EQ(stand_in_version(scene.applications / "Corvane.app"), "1.0.0");
                std::filesystem::remove_all(scene.theirs);
            } },
        // A bind mount keeps the device number of its file system; only Linux has them.
        { "FolderOfTheSameFileSystemBoundInAnUpdatesFolder", Command::Update,
            [](Scene& scene) -> std::optional<std::string> {
#if defined(QUILLFROST_PORTABLE)
                (void)scene;
                return "the POSIX form tells a mount by its device alone, as every mount on macOS has one of its own";
#else
                scene.theirs = scene.root / "Documents";
                make_users_folder(scene.theirs);
                scene.planted = scene.temporary / update_folder(scene, scene.bundle, "gH6iJ7");
                write_file(scene.planted / "Contents" / "Info.plist", "extracted");
                return bind_for_the_runner(scene, scene.theirs, scene.planted / "Contents" / "Resources");
#endif
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>&) {
                EXPECT_TRUE(users_folder_intact(scene.theirs));
                EXPECT_TRUE(std::filesystem::exists(scene.planted / "Contents" / "Resources"));
                EXPECT_EQ(read_file(scene.bundle / "Contents" / "MacOS" / "hub"), new_hub);
            } },
        { "AnotherBundlesOnlyCopy", Command::Update,
            [](Scene& scene) -> std::optional<std::string> {
                auto other = scene.root / "Elsewhere" / "Quillfrost.app";
                scene.planted = scene.temporary / update_folder(scene, other, "backup-kL8mN9");
                write_former_bundle(scene.planted / updater::former_bundle_name);
                return std::nullopt;
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>&) {
                EXPECT_TRUE(former_bundle_intact(scene.planted / updater::former_bundle_name));
                EXPECT_FALSE(std::filesystem::exists(scene.root / "Elsewhere"));
                EXPECT_EQ(read_file(scene.bundle / "Contents" / "MacOS" / "hub"), new_hub);
            } },
        // The update fails after its leftovers are cleared, so what they left shows.
        { "ThisBundlesOnlyCopyGoesBack", Command::Update,
            [](Scene& scene) -> std::optional<std::string> {
                std::filesystem::remove_all(scene.bundle);
                scene.package = "empty";
                scene.planted = scene.temporary / update_folder(scene, scene.bundle, "backup-pQ1rS2");
                write_former_bundle(scene.planted / updater::former_bundle_name);
                return std::nullopt;
            },
            1,
            [](const Scene& scene, const RunnerRun& ran, const std::vector<std::vector<std::string>>&) {
                EXPECT_EQ(error_text(ran), no_bundle_in_package);
                EXPECT_TRUE(former_bundle_intact(scene.bundle));
                EXPECT_EQ(entries(scene.temporary), std::vector<std::string> {});
            } },
        // What a killed update of an earlier version left does not say whose it is.
        { "FolderNamedAsBeforeBundlesWereTold", Command::Update,
            [](Scene& scene) -> std::optional<std::string> {
                scene.planted = scene.temporary / ("quillfrost-hub-update-" + scene.ended + "-backup-tU3vW4");
                write_former_bundle(scene.planted / updater::former_bundle_name);
                return std::nullopt;
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>&) {
                EXPECT_TRUE(former_bundle_intact(scene.planted / updater::former_bundle_name));
            } },
        { "AnotherApplicationsFoldersWorkingFolder", Command::Install,
            [](Scene& scene) -> std::optional<std::string> {
                auto other = scene.root / "Other Applications";
                scene.planted = scene.temporary / (working_folder_base(other) + "-" + scene.ended + "-1700");
                make_stand_in_bundle({}, scene.planted / mount_point_name);
                return std::nullopt;
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>& calls) {
                EXPECT_EQ(stand_in_version(scene.planted / mount_point_name / "Corvane.app"), "1.0.0");
                EXPECT_FALSE(detached_under(calls, scene.planted)) << ::testing::PrintToString(calls);
            } },
        // As the user, in a temporary folder every user shares: root's link, with a leftover's
        // name, to the user's read-only folder; and the user's own leftover, with folders that
        // the user may not write or even open.
        { "AnotherUsersLinkInASharedTemporaryFolder", Command::Update,
            [](Scene& scene) -> std::optional<std::string> {
                if (auto why = unprivileged_user_unavailable())
                    return why;
                std::filesystem::permissions(scene.root, std::filesystem::perms(0755));
                std::filesystem::permissions(scene.temporary, std::filesystem::perms(01777));
                change_owner(scene.applications, true);
                scene.theirs = scene.root / "home" / "Documents";
                make_users_folder(scene.theirs);
                change_owner(scene.theirs, true);
                std::filesystem::permissions(scene.theirs / "volume", std::filesystem::perms(0500));
                std::filesystem::permissions(scene.theirs, std::filesystem::perms(0500));
                scene.planted = scene.temporary / update_folder(scene, scene.bundle, "backup-xY5zA6");
                std::filesystem::create_directory_symlink(scene.theirs, scene.planted);
                auto own = scene.temporary / update_folder(scene, scene.bundle, "bC7dE8");
                write_file(own / "Contents" / "Resources" / "closed" / "file", "x");
                write_file(own / "Contents" / "Resources" / "read-only" / "file", "x");
                change_owner(own, true);
                std::filesystem::permissions(own / "Contents" / "Resources" / "closed", std::filesystem::perms(0));
                std::filesystem::permissions(own / "Contents" / "Resources" / "read-only", std::filesystem::perms(0500));
                scene.ca_file = scene.root / "ca.pem";
                std::filesystem::copy_file(test_certificates().ca_file, scene.ca_file);
                std::filesystem::permissions(scene.ca_file, std::filesystem::perms(0644));
                scene.options.wrapper = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
                return std::nullopt;
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>&) {
                EXPECT_EQ(mode_of(scene.theirs), 0500u);
                EXPECT_EQ(mode_of(scene.theirs / "volume"), 0500u);
                EXPECT_TRUE(users_folder_intact(scene.theirs));
                EXPECT_EQ(entries(scene.temporary), std::vector<std::string> { scene.planted.filename().string() });
                EXPECT_EQ(read_file(scene.bundle / "Contents" / "MacOS" / "hub"), new_hub);
            } },
        // The open-file limit of a Mac app started from the Finder.
        { "TreeDeeperThanTheDescriptorLimit", Command::Install,
            [](Scene& scene) -> std::optional<std::string> {
                scene.planted = scene.applications / (".Corvane.app.installing-" + scene.ended + "-1700");
                make_nested_folders(scene.planted, 1100);
                scene.options.wrapper = { "prlimit", "--nofile=256:256", "--" };
                return std::nullopt;
            },
            0,
            [](const Scene& scene, const RunnerRun&, const std::vector<std::vector<std::string>>&) {
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(scene.planted)));
                EXPECT_EQ(stand_in_version(scene.applications / "Corvane.app"), "1.0.0");
            } },
    };
}

void PrintTo(const CleanupCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class LeftoverCleanup : public LeftoverRunner, public ::testing::WithParamInterface<CleanupCase> { };

}

TEST_P(LeftoverCleanup, TheNextCommandClearsOnlyItsOwnAndNothingThroughALinkOrAMount)
{
    auto const& c = GetParam();
    Scene scene { folder.path(), temporary, applications, bundle, ended, in_temporary() };
    scene.ca_file = test_certificates().ca_file;
    if (auto why = c.plant(scene))
        GTEST_SKIP() << *why;

    auto config = c.command == Command::Install ? install_config() : update_config(bundle, scene.package);
    config["caFile"] = scene.ca_file.string();
    auto ran = c.command == Command::Install
        ? run_runner(config, folder / "install.json", "install_app", R"({"appId":"corvane"})", scene.options)
        : run_runner(config, folder / "update.json", "install_hub_update", "{}", scene.options);
    EXPECT_EQ(ran.exit_code, c.exit_code) << ran.standard_output << ran.standard_error;
    c.check(scene, ran, tools.calls());
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverCleanup, ::testing::ValuesIn(cleanup_cases()),
    [](const ::testing::TestParamInfo<CleanupCase>& info) { return std::string(info.param.name); });

namespace {

bool hidden_former_copy(const std::string& name)
{
    return name.starts_with(".Corvane.app.previous-");
}

size_t hidden_former_copies(const std::filesystem::path& folder)
{
    auto const names = entries(folder);
    return static_cast<size_t>(std::count_if(names.begin(), names.end(), hidden_former_copy));
}

}

// Where two paths cannot be exchanged in one step (the portable build; a volume that refuses it,
// as the injected error makes every one here), the installed app is moved aside before the new
// one goes in; an install killed in between leaves the app only under a hidden name. The next
// command that looks for the app puts it back.
TEST_F(LeftoverRunner, AnAppAKilledInstallLeftHiddenIsPutBackByTheNextCommandThatLooksForIt)
{
    if (!strace_can_trace())
        GTEST_SKIP() << "strace cannot trace here";
    auto const installed = applications / "Corvane.app";
    struct Case {
        const char* name;
        const char* command;
        const char* arguments;
        // Whether the app at its path afterwards is the one that was hidden.
        bool former_in_place;
    } const cases[] = {
        { "listing the installed apps", "get_installed_apps", "{}", true },
        // Found, not "Corvane is not installed".
        { "starting the app", "launch_app", R"({"appId":"corvane"})", true },
        { "installing it again", "install_app", R"({"appId":"corvane"})", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(installed);
        auto first
            = run_runner(install_config(), folder / "install.json", "install_app", R"({"appId":"corvane"})", in_temporary());
        ASSERT_EQ(first.exit_code, 0) << first.standard_output << first.standard_error;
        write_file(installed / "former.txt", "the app the user had");

        auto killed = in_temporary();
        killed.wrapper = { "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat2", "-e",
            "inject=renameat2:error=EINVAL", "-e", "inject=rename:signal=SIGKILL:when=2" };
        auto ran_killed = run_runner(install_config(), folder / "install.json", "install_app", R"({"appId":"corvane"})", killed);
        ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(installed)))
            << ran_killed.standard_output << ran_killed.standard_error;
        ASSERT_EQ(hidden_former_copies(applications), 1u) << ::testing::PrintToString(entries(applications));

        auto next = run_runner(install_config(), folder / "next.json", c.command, c.arguments, in_temporary());
        EXPECT_EQ(next.exit_code, 0) << next.standard_output << next.standard_error;
        EXPECT_EQ(stand_in_version(installed), "1.0.0");
        EXPECT_EQ(std::filesystem::exists(installed / "former.txt"), c.former_in_place);
        EXPECT_EQ(hidden_former_copies(applications), 0u) << ::testing::PrintToString(entries(applications));
        if (std::string_view(c.command) == "get_installed_apps") {
            auto listed = Json::parse(next.result());
            ASSERT_EQ(listed.size(), 1u) << next.result();
            EXPECT_EQ(listed[0]["path"], installed.string());
        }
    }
    EXPECT_EQ(entries(applications), (std::vector<std::string> { "Corvane.app", "Quillfrost.app" }));
}

// Beside the app in place, what an ended install left hidden goes; what is not its to clear
// stays: a running install's, another app's, and one that a program still runs from.
TEST_F(LeftoverRunner, HiddenFormerCopiesBesideTheAppInPlaceAreClearedUnderTheLeftoverRules)
{
    auto const installed = applications / "Corvane.app";
    make_stand_in_bundle({ .version = "2.0.0" }, applications);
    auto const live = std::to_string(::getpid());
    struct Planted {
        const char* name;
        std::filesystem::path path;
        bool cleared;
    } const planted[] = {
        { "an ended install's", applications / (".Corvane.app.previous-" + ended + "-1700"), true },
        { "a running install's", applications / (".Corvane.app.previous-" + live + "-1701"), false },
        { "another app's", applications / (".Nordlys.app.previous-" + ended + "-1702"), false },
        { "one a program runs from", applications / (".Corvane.app.previous-" + ended + "-1703"), false },
    };
    for (auto const& p : planted)
        make_stand_in_bundle({ .version = "1.0.0" }, p.path.parent_path() / "made" / p.path.filename());
    for (auto const& p : planted)
        std::filesystem::rename(applications / "made" / p.path.filename() / "Corvane.app", p.path);
    std::filesystem::remove_all(applications / "made");
    RunningCopy app(planted[3].path / "Contents" / "MacOS" / "Corvane");

    auto listed = run_runner(install_config(), folder / "list.json", "get_installed_apps", "{}", in_temporary());
    EXPECT_EQ(listed.exit_code, 0) << listed.standard_output << listed.standard_error;
    EXPECT_EQ(stand_in_version(installed), "2.0.0");
    for (auto const& p : planted)
        EXPECT_EQ(std::filesystem::exists(p.path), !p.cleared) << p.name;
    EXPECT_TRUE(app.running());
}

// As an ordinary user whose umask lets everyone in, in a temporary folder every user shares:
// the update's folders are the user's alone while it works in them.
TEST_F(LeftoverRunner, AnOrdinaryUsersUpdateWorksInFoldersNoOneElseCanEnter)
{
    if (auto why = unprivileged_user_unavailable())
        GTEST_SKIP() << *why;
    // A touch that notes the mode of the update's backup folder, which still exists when the
    // new bundle is touched. (The extraction folder is private until it holds the whole bundle,
    // which then takes the mode its archive gives it and goes into place.)
    auto const user_tools = folder / "user-tools";
    auto const noted = folder / "noted";
    std::filesystem::create_directory(user_tools);
    std::filesystem::create_directory(noted);
    for (auto const& entry : std::filesystem::directory_iterator(stand_in_tools_dir())) {
        if (entry.is_regular_file())
            std::filesystem::create_symlink(entry.path(), user_tools / entry.path().filename());
    }
    write_file(user_tools / "touch",
        "#!/usr/bin/env bash\nstat -c %a \"$TMPDIR\"/quillfrost-hub-update-*-backup-* >> "
            + updater::shell_quoted((noted / "modes").string()) + "\nexec /usr/bin/env touch \"$@\"\n");
    std::filesystem::permissions(user_tools / "touch", std::filesystem::perms(0755));

    auto const ca_file = folder / "ca.pem";
    std::filesystem::copy_file(test_certificates().ca_file, ca_file);
    std::filesystem::permissions(ca_file, std::filesystem::perms(0644));
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(temporary, std::filesystem::perms(01777));
    change_owner(applications, true);
    change_owner(noted);
    auto config = update_config(bundle, "whole");
    config["caFile"] = ca_file.string();
    config["toolsPath"] = user_tools.string();
    auto options = in_temporary();
    options.wrapper
        = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", "umask 000 && exec \"$@\"", "sh" };

    auto ran = run_runner(config, folder / "update-user.json", "install_hub_update", "{}", options);
    EXPECT_EQ(ran.exit_code, 0) << ran.standard_output << ran.standard_error;
    EXPECT_EQ(read_file(bundle / "Contents" / "MacOS" / "hub"), new_hub);
    EXPECT_EQ(read_file(noted / "modes"), "700\n");
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}
