// install_app through quillfrost-hub-invoke as the user meets it: an app the user has open,
// with a real program running from inside its bundle, is not replaced; an ordinary user under a
// permissive umask gets working folders no one else can enter, and an app they can move.

#include "support/hub_runner.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_key.hpp"
#include "support/running_copy.hpp"
#include "support/stand_in_tools.hpp"
#include "sys/json/json.hpp"
#include "sys/process/process.hpp"
#include "sys/text/text.hpp"
#include "updater/administrator_script.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

constexpr const char* corvane_is_open = "Corvane is open. Quit Corvane, then install again.";

// Every entry of a tree with what it holds: files by content, links by target.
std::map<std::string, std::string> tree_of(const std::filesystem::path& root)
{
    std::map<std::string, std::string> tree;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        auto relative = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_symlink())
            tree[relative] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            tree[relative] = read_file(entry.path());
        else
            tree[relative] = "folder";
    }
    return tree;
}

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Gone, or a zombie that only waits for whoever adopted it to collect its status.
bool process_ended(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    auto status = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto after_name = status.rfind(") ");
    return after_name != std::string::npos && status.compare(after_name + 2, 1, "Z") == 0;
}

// The downloads of two apps: each serves its current image and that image's signature.
class InstallUserRunner : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::filesystem::path const applications = folder / "Applications";
    std::filesystem::path const temporary = folder / "tmp";
    StandInTools tools;
    MinisignKey key;
    LoopbackServer server;
    std::mutex serving;
    std::map<std::string, std::string> images;

    void SetUp() override
    {
        std::filesystem::create_directory(applications);
        std::filesystem::create_directory(temporary);
        serve("corvane", { .version = "1.0.0" });
        serve("lumiel", { .name = "Lumiel", .version = "1.0.0" });
        server.routes().Get(R"(/download/(\w+)/mac)", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(serving);
            auto const& image = images.at(request.matches[1].str());
            if (request.get_param_value("format") == "signature")
                response.set_content(key.sign(image), "text/plain");
            else
                response.set_content(image, "application/octet-stream");
        });
        server.start();
    }

    void serve(const std::string& slug, const StandInApp& app)
    {
        auto const file = folder / (slug + ".dmg");
        make_stand_in_image(app, file);
        serve_image(slug, read_file(file));
    }

    void serve_image(const std::string& slug, std::string image)
    {
        std::lock_guard lock(serving);
        images[slug] = std::move(image);
    }

    Json config() const
    {
        return { { "downloadsOrigin", server.url("") }, { "installerPublicKey", key.public_key() }, { "teamId", "Q7F3H2K9LM" },
            { "caFile", test_certificates().ca_file.string() }, { "applicationsDir", applications.string() },
            { "toolsPath", tools.path().string() } };
    }

    RunnerRun install(const std::string& app_id) const
    {
        return run_runner(config(), folder / "config.json", "install_app", R"({"appId":")" + app_id + R"("})",
            { .environment = { "TMPDIR=" + temporary.string() } });
    }
};

std::string error_event(const std::string& message)
{
    return "{\"event\":\"install-progress\",\"payload\":{\"appId\":\"corvane\",\"stage\":\"error\",\"progress\":0.0,\"message\":"
        + to_compact_json(Json(message)) + "}}";
}

}

TEST_F(InstallUserRunner, AnAppTheUserHasOpenIsNotReplacedUntilItHasQuit)
{
    auto first = install("corvane");
    ASSERT_EQ(first.exit_code, 0) << first.standard_output << first.standard_error;
    auto const installed = applications / "Corvane.app";
    RunningCopy app(installed / "Contents" / "MacOS" / "Corvane");
    ASSERT_TRUE(app.running());
    auto const before = tree_of(installed);
    serve("corvane", { .version = "2.0.0" });
    auto const tools_run = tools.calls().size();

    // Refused before anything is fetched: no event, and no tool run.
    auto refused = install("corvane");
    EXPECT_EQ(refused.exit_code, 1) << refused.standard_output << refused.standard_error;
    EXPECT_EQ(refused.result(), to_compact_json(Json(corvane_is_open)));
    EXPECT_EQ(refused.events(), std::vector<std::string> {}) << refused.standard_error;
    EXPECT_EQ(tools.calls().size(), tools_run);
    EXPECT_TRUE(app.running());
    EXPECT_EQ(tree_of(installed), before);
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});

    // Another app is not held up by it.
    auto other = install("lumiel");
    EXPECT_EQ(other.exit_code, 0) << other.standard_output << other.standard_error;
    EXPECT_EQ(stand_in_version(applications / "Lumiel.app"), "1.0.0");
    EXPECT_TRUE(app.running());
    EXPECT_EQ(tree_of(installed), before);

    app.quit();
    auto after_quitting = install("corvane");
    EXPECT_EQ(after_quitting.exit_code, 0) << after_quitting.standard_output << after_quitting.standard_error;
    EXPECT_EQ(stand_in_version(installed), "2.0.0");
    EXPECT_EQ(entries(applications), (std::vector<std::string> { "Corvane.app", "Lumiel.app" }));
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

// The user opens the app while its update downloads and copies: it is looked for again just
// before its bundle would be replaced.
TEST_F(InstallUserRunner, AnAppOpenedDuringTheInstallIsNotReplaced)
{
    auto first = install("corvane");
    ASSERT_EQ(first.exit_code, 0) << first.standard_output << first.standard_error;
    auto const installed = applications / "Corvane.app";
    auto const program = installed / "Contents" / "MacOS" / "Corvane";
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    auto const before = tree_of(installed);
    serve("corvane", { .version = "2.0.0" });

    // The copy is made, then the user starts the app: a program of its own session, that
    // outlives the tool and holds none of its streams.
    auto const ditto = tools.path() / "ditto";
    auto const standing_in = read_file(ditto);
    auto const opened = folder / "opened.pid";
    write_file(ditto,
        standing_in.substr(0, standing_in.rfind("exec ")) + updater::shell_quoted((stand_in_tools_dir() / "ditto").string())
            + " \"$@\" || exit\nprogram=" + updater::shell_quoted(program.string())
            + "\nsetsid \"$program\" 600 </dev/null >/dev/null 2>&1 &\necho $! > " + updater::shell_quoted(opened.string())
            + "\n# Until the app's own program runs in that process, not the shell or setsid before it.\n"
              "for attempt in $(seq 500); do [ \"$(readlink /proc/$!/exe)\" = \"$program\" ] && break; sleep 0.01; done\n");

    auto refused = install("corvane");
    auto const pid_text = trim_white_space(read_file(opened));
    ASSERT_FALSE(pid_text.empty()) << refused.standard_error;
    pid_t const app = std::stoi(pid_text);
    EXPECT_EQ(refused.exit_code, 1) << refused.standard_output << refused.standard_error;
    EXPECT_EQ(refused.result(), to_compact_json(Json(corvane_is_open)));
    auto const events = refused.events();
    ASSERT_GE(events.size(), 2u) << refused.standard_error;
    EXPECT_NE(events[events.size() - 2].find("\"stage\":\"installing\""), std::string::npos) << refused.standard_error;
    EXPECT_EQ(events.back(), error_event(corvane_is_open));
    EXPECT_FALSE(process_ended(app));
    EXPECT_EQ(tree_of(installed), before);
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});

    ::kill(app, SIGKILL);
    for (int attempt = 0; attempt < 200 && !process_ended(app); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(process_ended(app));
    write_file(ditto, standing_in);
    auto after_quitting = install("corvane");
    EXPECT_EQ(after_quitting.exit_code, 0) << after_quitting.standard_output << after_quitting.standard_error;
    EXPECT_EQ(stand_in_version(installed), "2.0.0");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
}

// As an ordinary user whose umask lets everyone in, in a temporary folder every user shares: the
// working folder and the mount point in it are the user's alone from the moment they are made,
// and an image whose bundle folder is recorded read-only still leaves an app the user can move
// to the Trash (a folder without its owner's write permission cannot be moved to another one).
TEST_F(InstallUserRunner, AnOrdinaryUsersInstallWorksInPrivateFoldersAndLeavesAnAppItsOwnerCanMove)
{
    if (auto why = unprivileged_user_unavailable())
        GTEST_SKIP() << *why;

    auto const made = folder / "made";
    make_stand_in_bundle({ .version = "1.0.0" }, made);
    std::filesystem::permissions(made / "Corvane.app", std::filesystem::perms(0555));
    auto const image = folder / "read-only-top.dmg";
    auto packed = run_process({ .program = "tar", .arguments = { "-cf", image.string(), "-C", made.string(), "Corvane.app" } });
    ASSERT_TRUE(packed && packed->succeeded());
    serve_image("corvane", read_file(image));

    // The user's own tools folder: the stand-ins, with an hdiutil that notes the modes of the
    // working folder and the mount point as it is asked to attach.
    auto const user_tools = folder / "user-tools";
    auto const noted = folder / "noted";
    std::filesystem::create_directory(user_tools);
    std::filesystem::create_directory(noted);
    for (auto const& entry : std::filesystem::directory_iterator(stand_in_tools_dir())) {
        if (entry.is_regular_file() && entry.path().filename() != "hdiutil")
            std::filesystem::create_symlink(entry.path(), user_tools / entry.path().filename());
    }
    write_file(user_tools / "hdiutil",
        "#!/usr/bin/env bash\nif [ \"$1\" = attach ]; then stat -c %a \"$(dirname \"$2\")\" \"$4\" >> "
            + updater::shell_quoted((noted / "modes").string()) + "; fi\nexec "
            + updater::shell_quoted((stand_in_tools_dir() / "hdiutil").string()) + " \"$@\"\n");
    std::filesystem::permissions(user_tools / "hdiutil", std::filesystem::perms(0755));

    auto const ca_file = folder / "ca.pem";
    std::filesystem::copy_file(test_certificates().ca_file, ca_file);
    std::filesystem::permissions(ca_file, std::filesystem::perms(0644));
    auto settings = config();
    settings["caFile"] = ca_file.string();
    settings["toolsPath"] = user_tools.string();
    auto const trash = folder / "Trash";
    std::filesystem::create_directory(trash);
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(temporary, std::filesystem::perms(01777));
    for (auto const& path : { applications, noted, trash }) {
        auto owned = run_process({ .program = "chown", .arguments = { "65534:65534", path.string() } });
        ASSERT_TRUE(owned && owned->succeeded());
    }
    std::vector<std::string> const as_the_user { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
        "umask 000 && exec \"$@\"", "sh" };

    auto ran = run_runner(settings, folder / "config-user.json", "install_app", R"({"appId":"corvane"})",
        { .environment = { "TMPDIR=" + temporary.string() }, .wrapper = as_the_user });
    EXPECT_EQ(ran.exit_code, 0) << ran.standard_output << ran.standard_error;
    EXPECT_EQ(read_file(noted / "modes"), "700\n700\n");
    EXPECT_EQ(mode_of(applications / "Corvane.app"), 0755u);
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});

    std::vector<std::string> moving(as_the_user.begin(), as_the_user.begin() + 4);
    moving.insert(moving.end(), { "mv", (applications / "Corvane.app").string(), (trash / "Corvane.app").string() });
    auto moved = run_process({ .program = moving.front(), .arguments = { moving.begin() + 1, moving.end() } });
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->succeeded()) << moved->standard_error;
    EXPECT_EQ(entries(applications), std::vector<std::string> {});
}

// A process list that cannot be trusted (here an empty folder in the place of /proc, which
// lists no process at all) refuses the install rather than replace an app that may be open.
TEST_F(InstallUserRunner, AnInstallThatCannotListTheRunningProgramsRefusesInsteadOfGuessing)
{
    auto probe
        = run_process({ .program = "unshare", .arguments = { "-m", "--propagation", "private", "umount", "-l", "/proc" } });
    if (!probe || !probe->succeeded())
        GTEST_SKIP() << "/proc cannot be unmounted in a private mount namespace here: "
                     << (probe ? probe->standard_error : probe.message());
    auto ran = run_runner(config(), folder / "config.json", "install_app", R"({"appId":"corvane"})",
        { .environment = { "TMPDIR=" + temporary.string() },
            .wrapper
            = { "unshare", "-m", "--propagation", "private", "sh", "-c", "umount -l /proc || exit 97\nexec \"$@\"", "sh" } });
    EXPECT_EQ(ran.exit_code, 1) << ran.standard_output << ran.standard_error;
    EXPECT_EQ(ran.result(),
        to_compact_json(Json("Could not tell whether Corvane is open: the list of running processes does not show this one")));
    EXPECT_EQ(ran.events(), std::vector<std::string> {}) << ran.standard_error;
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_EQ(entries(applications), std::vector<std::string> {});
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}
