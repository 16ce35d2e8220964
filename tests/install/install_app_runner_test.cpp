// install_app driven through quillfrost-hub-invoke, as the maker's engineers and black-box
// tests drive it: a real process, its config file, its output streams, and SIGKILL.

#include "commands/install/install_names.hpp"
#include "support/hub_runner.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_key.hpp"
#include "support/reused_id.hpp"
#include "support/small_volume.hpp"
#include "support/stand_in_tools.hpp"
#include "sys/json/json.hpp"
#include "sys/process/process.hpp"
#include "sys/text/text.hpp"
#include "updater/administrator_script.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable. The tests that spawn the runner
// themselves pass it on, so the runner starts with the test's environment.
extern char** environ;

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// A stand-in disk image (a tar archive) whose root holds what the folder holds, links as links.
std::string image_of_folder(const std::filesystem::path& root)
{
    // The archive lies beside the folder, not in it: "image-2" gives "image-2.dmg". Inside, tar
    // would meet its own output while packing.
    auto image = root.string() + ".dmg";
    auto made = run_process({ .program = "tar", .arguments = { "-cf", image, "-C", root.string(), "." } });
    // An EXPECT, because an ASSERT returns without a value and can't be used in a function that
    // returns a string.
    EXPECT_TRUE(made && made->succeeded()) << (made ? made->standard_error : made.message());
    return read_file(image);
}

// Builds the whole line by hand because the tests compare it character for character, key order
// and "0.0" included. Only the message goes through the JSON writer, which quotes and escapes it.
std::string error_event(const std::string& message)
{
    return "{\"event\":\"install-progress\",\"payload\":{\"appId\":\"corvane\",\"stage\":\"error\",\"progress\":0.0,\"message\":"
        + to_compact_json(Json(message)) + "}}";
}

bool sealed(const std::filesystem::path& bundle)
{
    auto verified = run_process({ .program = (stand_in_tools_dir() / "codesign").string(),
        .arguments = { "--verify", "--deep", "--strict", bundle.string() } });
    return verified && verified->succeeded();
}

class InstallAppRunner : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::filesystem::path const applications = folder / "Applications";
    std::filesystem::path const temporary = folder / "tmp";
    StandInTools tools;
    MinisignKey key;
    LoopbackServer server;
    // The two lists run in parallel: signatures[i] belongs to images[i]. A test that adds or
    // replaces an image must do the same with its signature, and only while no install is
    // downloading, since the server reads both without a lock.
    std::vector<std::string> images;
    std::vector<std::string> signatures;
    // Index of the pair to serve. It is atomic because the test sets it on one thread and the
    // server's handler reads it on another.
    std::atomic<size_t> serving { 0 };
    // Answers the download with zeros and no announced length until the client gives up.
    std::atomic<bool> flooding { false };
    // The same endless answer as a refusal (404), or as the signature.
    std::atomic<bool> refusing_endlessly { false };
    std::atomic<bool> endless_signature { false };
    // Downloads asked for with the token "stall-before-answer" get no answer at all; with
    // "stall-mid-body", half the image. Either way the connection stays open until the test ends.
    ResponseHold hold;

    void SetUp() override
    {
        std::filesystem::create_directory(applications);
        std::filesystem::create_directory(temporary);
        // After this loop index 0 serves version 1.0.0 and index 1 serves 2.0.0. Both images pass
        // through the same file, so each is read before the next overwrites it.
        for (auto const* version : { "1.0.0", "2.0.0" }) {
            make_stand_in_image({ .version = version }, folder / "image.dmg");
            images.push_back(read_file(folder / "image.dmg"));
            signatures.push_back(key.sign(images.back()));
        }
        server.routes().Get("/download/corvane/mac", [this](const httplib::Request& request, httplib::Response& response) {
            // The remainder keeps the index in range: run 7 of the kill test with two images
            // serves index 1. The list must never be empty here.
            auto index = serving.load() % images.size();
            bool const signature = request.get_param_value("format") == "signature";
            // The flooding and refusing switches touch only the image, the third only the
            // signature, so the other download of the same install is still answered normally.
            // They are looked at before the stall tokens.
            if ((!signature && (flooding || refusing_endlessly)) || (signature && endless_signature)) {
                if (refusing_endlessly)
                    response.status = 404;
                // The provider never reports that it is done, so the answer ends only when a write
                // fails because the client has gone.
                response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                    static std::string const letters(1 << 20, 'A');
                    return sink.write(letters.data(), letters.size());
                });
                return;
            }
            auto const authorization = request.get_header_value("Authorization");
            if (!signature && authorization == "Bearer stall-before-answer") {
                // The handler blocks here without having sent even a status line; the 503 is set
                // only for when the hold is released.
                hold.wait();
                response.status = 503;
                return;
            }
            if (!signature && authorization == "Bearer stall-mid-body") {
                // The full length is announced although only half is sent, so the client knows
                // that bytes are still to come. The image is captured by value because the
                // provider runs after this handler has returned.
                response.set_content_provider(images[index].size(), "application/octet-stream",
                    [this, image = images[index]](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset == 0)
                            return sink.write(image.data(), image.size() / 2);
                        // The second call arrives with an offset past 0 and blocks. Once released,
                        // false breaks the transfer off instead of completing it.
                        hold.wait();
                        return false;
                    });
                return;
            }
            if (request.get_param_value("format") == "signature")
                response.set_content(signatures[index], "text/plain");
            else
                response.set_content(images[index], "application/octet-stream");
        });
        server.start();
    }

    std::filesystem::path write_config(const std::string& team_id = "Q7F3H2K9LM", const std::string& origin = "")
    {
        Json config;
        config["downloadsOrigin"] = origin.empty() ? server.url("") : origin;
        config["installerPublicKey"] = key.public_key();
        config["teamId"] = team_id;
        config["caFile"] = test_certificates().ca_file.string();
        config["applicationsDir"] = applications.string();
        // The fixture's own tools, so that a test can replace one of them or ask afterwards which
        // calls were made.
        config["toolsPath"] = tools.path().string();
        auto path = folder / ("config-" + team_id + ".json");
        write_runner_config(path, config);
        return path;
    }

    // The runner with TMPDIR pointing into the test's folder, so that its working folders can
    // be seen.
    RunnerOptions runner_options(std::optional<size_t> address_space = std::nullopt) const
    {
        return { .environment = { "TMPDIR=" + temporary.string() }, .address_space = address_space };
    }

    // Runs one install to its end and returns its exit code and output. It changes nothing in the
    // fixture, so several threads may call it at once.
    RunnerRun install(const std::filesystem::path& config, const std::string& arguments,
        std::optional<size_t> address_space = std::nullopt) const
    {
        return run_runner(config, "install_app", arguments, runner_options(address_space));
    }
};

}

TEST_F(InstallAppRunner, InstallsThroughTheHeadlessRunner)
{
    auto ran = install(write_config(), R"({"appId":"corvane","token":"t"})");
    EXPECT_EQ(ran.exit_code, 0) << ran.standard_output << ran.standard_error;
    EXPECT_EQ(ran.result(), "null");
    // A signed download logs nothing: standard error holds the events alone.
    auto const& event_lines = ran.error_lines;
    EXPECT_EQ(ran.events(), event_lines);
    ASSERT_FALSE(event_lines.empty()) << ran.standard_error;
    EXPECT_EQ(event_lines.front(),
        "{\"event\":\"install-progress\",\"payload\":{\"appId\":\"corvane\",\"stage\":\"downloading\","
        "\"progress\":0.0,\"message\":\"Downloading Corvane\u2026\"}}");
    EXPECT_EQ(event_lines.back(),
        "{\"event\":\"install-progress\",\"payload\":{\"appId\":\"corvane\",\"stage\":\"complete\","
        "\"progress\":1.0,\"message\":\"Corvane installed successfully\"}}");
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});

    // The refused install is offered 2.0.0, so an app swapped in by mistake would show in the
    // version below.
    serving = 1;
    auto refused = install(write_config("ZZZZZZZZZZ"), R"({"appId":"corvane"})");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.result(),
        "\"The downloaded app is not signed by Quillfrost: test-requirement: code failed to satisfy specified code "
        "requirement(s)\"");
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

TEST_F(InstallAppRunner, KillingAnUpdateAtAnyMomentLeavesACompleteBundle)
{
    auto config = write_config();
    // Puts the app in place first, so that every later run is an update with something to lose.
    auto full = install(config, R"({"appId":"corvane"})");
    ASSERT_EQ(full.exit_code, 0) << full.standard_output << full.standard_error;

    // How long one update takes here, so that the kills spread over all of it.
    auto started = std::chrono::steady_clock::now();
    serving = 1;
    auto timed = install(config, R"({"appId":"corvane"})");
    ASSERT_EQ(timed.exit_code, 0) << timed.standard_output << timed.standard_error;
    auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    // argv below holds pointers into these strings, so they must stay alive and unchanged for all
    // the runs.
    auto argv_storage = runner_command_line(config, "install_app", R"({"appId":"corvane"})", runner_options());
    std::vector<char*> argv;
    for (auto& argument : argv_storage)
        argv.push_back(argument.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    // Fixed, so the random numbers are the same each time. The delays still scale with the
    // duration measured above.
    unsigned const seed = 20260617;
    std::mt19937 random(seed);
    // Reaches ten percent past the measured duration, so some kills also come after the end: for
    // 400 ms the delays run from 0 to 440 ms.
    std::uniform_int_distribution<long> delay(0, duration.count() * 11 / 10);
    int const runs = 100;
    for (int run = 0; run < runs; ++run) {
        // Even runs offer 1.0.0 and odd ones 2.0.0, so the update keeps changing direction.
        serving = static_cast<size_t>(run);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // The result is an error number, 0 for success. Going on after a failure would leave pid
        // at 0, and kill() with 0 signals the test's whole process group.
        ASSERT_EQ(posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        auto wait_for = std::chrono::microseconds(delay(random));
        std::this_thread::sleep_for(wait_for);
        // SIGKILL can't be caught, so the runner has no chance to tidy up. If it has already
        // ended, it stays a zombie until waitpid, so its id can't have passed to another process.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        auto target = applications / "Corvane.app";
        auto version = stand_in_version(target);
        // Either version is right, depending on how far the update had come. A missing bundle or
        // an unreadable version is not.
        EXPECT_TRUE(version == "1.0.0" || version == "2.0.0") << "run " << run << " killed after " << wait_for.count()
                                                              << " µs (seed " << seed << "): version \"" << version << "\"";
        // The version comes from one file, while the seal covers the bundle, so a half-copied app
        // is caught here. sealed() would do the same but hides the tool's message, which the
        // failure text needs.
        auto sealed = run_process({ .program = (stand_in_tools_dir() / "codesign").string(),
            .arguments = { "--verify", "--deep", "--strict", target.string() } });
        ASSERT_TRUE(sealed);
        EXPECT_TRUE(sealed->succeeded()) << "run " << run << " killed after " << wait_for.count()
                                         << " µs: " << sealed->standard_error;
        if (HasFailure())
            break;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space up front, so a limit on it cannot
// be set there.
TEST_F(InstallAppRunner, RunningOutOfMemoryFailsTheInstallInsteadOfTheProcess)
{
    // This answer announces no length, so the hub can't refuse it by its size beforehand and has
    // to run into the memory limit.
    flooding = true;
    // 768 MiB of address space for the runner alone; the test's own process isn't limited.
    auto ran = install(write_config(), R"({"appId":"corvane"})", size_t(768) << 20);
    // Output in failure messages is cut to 2000 characters, so that a runaway answer doesn't flood
    // the test log.
    EXPECT_EQ(ran.exit_code, 1) << ran.standard_error.substr(0, 2000);
    std::string const message = "Download interrupted: not enough memory for the downloaded image";
    EXPECT_EQ(ran.result(), to_compact_json(Json(message)));
    ASSERT_FALSE(ran.error_lines.empty()) << ran.standard_error.substr(0, 2000);
    EXPECT_EQ(ran.error_lines.back(),
        "{\"event\":\"install-progress\",\"payload\":{\"appId\":\"corvane\",\"stage\":\"error\","
        "\"progress\":0.0,\"message\":"
            + to_compact_json(Json(message)) + "}}");
    // An install that fails for want of memory still has to remove its working folder.
    EXPECT_EQ(entries(applications), std::vector<std::string> {});
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

TEST_F(InstallAppRunner, EndlessTextAnswersAreCutInsteadOfFillingMemory)
{
    struct Case {
        const char* name;
        // The fixture's switch for this case, turned on only around its own run.
        std::atomic<bool>* endless;
        std::string expected_start;
        // The exact length shows where the answer was cut. For the refusal it is 33 characters of
        // text plus 4 << 20, or 4,194,337; reading further or stopping sooner would both change
        // it.
        size_t expected_size;
    } const cases[] = {
        // The refusal's first few mebibytes are shown; the rest is never read.
        { "a refusal", &refusing_endlessly, "Download returned 404 Not Found: AAAA",
            std::string("Download returned 404 Not Found: ").size() + (4 << 20) },
        // A signature cut short is still a published one, and it does not verify.
        { "a signature", &endless_signature, "Installer signature is malformed: Invalid encoding in minisign data",
            std::string("Installer signature is malformed: Invalid encoding in minisign data").size() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        *c.endless = true;
        // Under the same memory limit as above, so text that was collected without an end would
        // fail differently.
        auto ran = install(write_config(), R"({"appId":"corvane"})", size_t(768) << 20);
        *c.endless = false;
        EXPECT_EQ(ran.exit_code, 1) << ran.standard_error.substr(0, 2000);
        // With exceptions turned off, text that isn't JSON gives a discarded value, which
        // is_string() answers with false, so the test fails with the output shown.
        auto result = Json::parse(ran.result(), nullptr, false);
        ASSERT_TRUE(result.is_string()) << ran.standard_output.substr(0, 2000);
        auto message = result.get<std::string>();
        EXPECT_EQ(message.substr(0, c.expected_start.size()), c.expected_start);
        EXPECT_EQ(message.size(), c.expected_size);
        ASSERT_FALSE(ran.error_lines.empty()) << ran.standard_error.substr(0, 2000);
        EXPECT_EQ(ran.error_lines.back(), error_event(message));
        EXPECT_EQ(entries(applications), std::vector<std::string> {});
        EXPECT_EQ(entries(temporary), std::vector<std::string> {});
    }
}
#endif

TEST_F(InstallAppRunner, AnImageWhoseBundleIsNotAFolderIsRefusedAndTheInstalledAppKept)
{
    auto const config = write_config();
    auto first = install(config, R"({"appId":"corvane"})");
    ASSERT_EQ(first.exit_code, 0) << first.standard_output << first.standard_error;
    auto const installed = applications / "Corvane.app";
    ASSERT_EQ(stand_in_version(installed), "1.0.0");
    // A sealed bundle of the publisher elsewhere: a link to it would pass the publisher check.
    auto const elsewhere = folder / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    // Its version occurs nowhere else in this test, so it would be recognised if a link to it were
    // followed.
    make_stand_in_bundle({ .version = "6.6.6" }, elsewhere);

    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    } const cases[] = {
        { "a link to the installed bundle",
            [&](const std::filesystem::path& at) { std::filesystem::create_symlink(installed, at); } },
        { "a link to another folder",
            [&](const std::filesystem::path& at) { std::filesystem::create_symlink(elsewhere / "Corvane.app", at); } },
        { "a plain file", [](const std::filesystem::path& at) { write_file(at, "not a bundle"); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with two images and grows by one in each case, so the folders are
        // image-2, image-3 and image-4 and never collide.
        auto root = folder / ("image-" + std::to_string(images.size()));
        std::filesystem::create_directory(root);
        c.make(root / "Corvane.app");
        images.push_back(image_of_folder(root));
        // The image is properly signed, so the signature check can't be what refuses it.
        signatures.push_back(key.sign(images.back()));
        // Points the server at the pair just added.
        serving = images.size() - 1;

        auto ran = install(config, R"({"appId":"corvane"})");
        EXPECT_EQ(ran.exit_code, 1) << ran.standard_output << ran.standard_error;
        EXPECT_EQ(ran.result(), "\"Failed to copy app: Corvane.app on the disk image is not a folder\"");
        ASSERT_FALSE(ran.error_lines.empty()) << ran.standard_error;
        // The last event is still the installing stage: this refusal reaches the caller through
        // the result, without an error event of its own.
        EXPECT_NE(ran.error_lines.back().find("\"stage\":\"installing\""), std::string::npos) << ran.standard_error;
        EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
        // Reading the version follows links, so a link swapped in for the bundle could still show
        // the right number. Only this check tells the two apart.
        EXPECT_FALSE(std::filesystem::is_symlink(installed));
        EXPECT_EQ(stand_in_version(installed), "1.0.0");
        EXPECT_TRUE(sealed(installed));
        // The bundle behind the second link must be untouched as well, by the copy and by the
        // clean-up.
        EXPECT_EQ(stand_in_version(elsewhere / "Corvane.app"), "6.6.6");
        EXPECT_EQ(entries(temporary), std::vector<std::string> {});
    }
}

TEST_F(InstallAppRunner, HttpsDownloadsAreNeverRedirectedToPlainHttp)
{
    // This server answers every path with a genuine image, so a followed redirect would not fail
    // by itself; the counter is what gives it away.
    LoopbackServer plain(LoopbackServer::Transport::Http);
    std::atomic<int> plain_requests { 0 };
    plain.routes().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) {
        ++plain_requests;
        response.set_content(images[0], "application/octet-stream");
    });
    plain.start();
    LoopbackServer redirecting;
    // Changed only between installs, when no request is under way, so it needs no lock.
    std::string redirected; // "image" or "signature"
    redirecting.routes().Get("/download/corvane/mac", [&](const httplib::Request& request, httplib::Response& response) {
        bool const signature = request.get_param_value("format") == "signature";
        // Redirects only the download named by the variable; the other one is answered directly
        // over https.
        if (redirected == (signature ? "signature" : "image"))
            response.set_redirect(plain.url(signature ? "/download/corvane/mac?format=signature" : "/download/corvane/mac"));
        else if (signature)
            response.set_content(signatures[0], "text/plain");
        else
            response.set_content(images[0], "application/octet-stream");
    });
    redirecting.start();
    auto const config = write_config("Q7F3H2K9LM", redirecting.url(""));
    std::string const arguments = R"({"appId":"corvane","token":"secret"})";

    redirected = "image";
    auto refused = install(config, arguments);
    EXPECT_EQ(refused.exit_code, 1) << refused.standard_output << refused.standard_error;
    auto result = Json::parse(refused.result(), nullptr, false);
    ASSERT_TRUE(result.is_string()) << refused.standard_output;
    // Position 0 means the message begins with this text. The address that follows in the brackets
    // is not compared.
    EXPECT_EQ(result.get<std::string>().find("Download failed: refused to follow a redirect from https to plain http ("), 0u)
        << result;
    ASSERT_FALSE(refused.error_lines.empty()) << refused.standard_error;
    EXPECT_EQ(refused.error_lines.back(), error_event(result.get<std::string>()));
    EXPECT_EQ(entries(applications), std::vector<std::string> {});

    // A signature that is not to be had over https is one that is not published: the install
    // goes on without it, as it would after a 404.
    redirected = "signature";
    auto unsigned_install = install(config, arguments);
    EXPECT_EQ(unsigned_install.exit_code, 0) << unsigned_install.standard_output << unsigned_install.standard_error;
    EXPECT_NE(unsigned_install.standard_error.find("[install] No signature published for Corvane."), std::string::npos);
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");

    // Counted over both installs: neither download may send even one request to the plain server.
    EXPECT_EQ(plain_requests, 0);
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

// A maker's server on an IPv6-only network: the install reaches it by its IPv6 address, whose
// certificate names that address.
TEST_F(InstallAppRunner, InstallsFromAServerThatListensOnIpv6Alone)
{
    LoopbackServer ipv6(LoopbackServer::Transport::Https, LoopbackServer::Address::Ipv6);
    std::atomic<int> requests { 0 };
    ipv6.routes().Get("/download/corvane/mac", [&](const httplib::Request& request, httplib::Response& response) {
        ++requests;
        if (request.get_param_value("format") == "signature")
            response.set_content(signatures[0], "text/plain");
        else
            response.set_content(images[0], "application/octet-stream");
    });
    ipv6.start();
    auto const port = std::to_string(ipv6.port());
    ASSERT_EQ(ipv6.url(""), "https://[::1]:" + port);

    // Nothing answers on the IPv4 loopback at that port, so the install below went over IPv6.
    auto over_ipv4 = install(write_config("Q7F3H2K9LM", "https://127.0.0.1:" + port), R"({"appId":"corvane"})");
    EXPECT_EQ(over_ipv4.exit_code, 1) << over_ipv4.standard_output << over_ipv4.standard_error;
    EXPECT_EQ(over_ipv4.result().rfind("\"Download failed: Failed to connect to 127.0.0.1 port " + port, 0), 0u)
        << over_ipv4.result();
    EXPECT_EQ(requests, 0);

    auto ran = install(write_config("Q7F3H2K9LM", ipv6.url("")), R"({"appId":"corvane"})");
    EXPECT_EQ(ran.exit_code, 0) << ran.standard_output << ran.standard_error;
    EXPECT_EQ(ran.result(), "null");
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");
    EXPECT_TRUE(sealed(applications / "Corvane.app"));
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

namespace {

// Waits out the 30 seconds of silence after which a download gives up.
class InstallAppRunnerSlow : public InstallAppRunner { };

}

TEST_F(InstallAppRunnerSlow, AStalledDownloadFailsWithItsEventInsteadOfHanging)
{
    auto const config = write_config();
    struct Case {
        const char* token;
        const char* phrase;
    } const cases[] = {
        { "stall-before-answer", "Download failed: " },
        { "stall-mid-body", "Download interrupted: " },
    };
    // Both at once: each waits out the same half minute.
    std::vector<std::future<RunnerRun>> runs;
    // The token reaches the server in the Authorization header, and there it picks the kind of
    // stall.
    for (auto const& c : cases) {
        auto arguments = to_compact_json(Json { { "appId", "corvane" }, { "token", c.token } });
        // launch::async matters: a deferred task would start only at get(), and the two waits
        // would follow one another. The arguments are captured by value because the loop variable
        // is gone before the thread ends.
        runs.push_back(std::async(std::launch::async, [this, config, arguments] { return install(config, arguments); }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].token);
        auto ran = runs[i].get();
        EXPECT_EQ(ran.exit_code, 1) << ran.standard_output << ran.standard_error;
        // The phrase tells the two stalls apart: "Download failed" before an answer began,
        // "Download interrupted" once the body had started. The reason and the address after it
        // are the same.
        std::string const message
            = cases[i].phrase + std::string("no data arrived for 30 seconds (") + server.url("/download/corvane/mac") + ")";
        EXPECT_EQ(ran.result(), to_compact_json(Json(message)));
        ASSERT_FALSE(ran.error_lines.empty()) << ran.standard_error;
        EXPECT_EQ(ran.error_lines.back(), error_event(message));
    }
    EXPECT_EQ(entries(applications), std::vector<std::string> {});
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

// As an ordinary user, a folder without write permission keeps its entries from being
// deleted: the staged copy of a bundle that fails the publisher check still goes.
TEST_F(InstallAppRunner, AnOrdinaryUserLeavesNoStagedCopyBehind)
{
    // Gives the reason when the test can't switch to another user here; the test is then skipped,
    // not failed.
    if (auto why = unprivileged_user_unavailable())
        GTEST_SKIP() << *why;

    auto made = folder / "made";
    make_stand_in_bundle({}, made);
    // Deleting a file needs write permission on its folder, so this folder resists a plain
    // recursive removal. The superuser is not held to that, hence the ordinary user below.
    auto read_only = made / "Corvane.app" / "Contents" / "Resources" / "read-only";
    std::filesystem::create_directories(read_only);
    write_file(read_only / "file", "x");
    // Set after the file is written, because writing into the folder would fail for an ordinary
    // user afterwards.
    std::filesystem::permissions(read_only, std::filesystem::perms(0555));
    auto image = folder / "read-only.dmg";
    auto packed = run_process({ .program = "tar", .arguments = { "-cf", image.string(), "-C", made.string(), "Corvane.app" } });
    ASSERT_TRUE(packed && packed->succeeded());
    // Both lists are replaced together. The index is still 0, which now serves this image.
    images = { read_file(image) };
    signatures = { key.sign(images.front()) };

    auto ca_file = folder / "ca.pem";
    // The other user must be able to read the certificate, so a copy is placed in the test's
    // folder and opened to all.
    std::filesystem::copy_file(test_certificates().ca_file, ca_file);
    std::filesystem::permissions(ca_file, std::filesystem::perms(0644));
    Json config;
    config["downloadsOrigin"] = server.url("");
    config["installerPublicKey"] = key.public_key();
    // A team the bundle isn't signed for, so the publisher check is sure to refuse it.
    config["teamId"] = "ZZZZZZZZZZ";
    config["caFile"] = ca_file.string();
    config["applicationsDir"] = applications.string();
    config["toolsPath"] = stand_in_tools_dir().string();
    auto config_file = folder / "config-unprivileged.json";
    write_runner_config(config_file, config);
    // Without this the other user might not get through to the folders and files inside.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    // Only these two folders are handed over, because the install has to create entries in them.
    // Everything else stays the property of the user who runs the tests.
    for (auto const& path : { applications, temporary }) {
        auto owned = run_process({ .program = "chown", .arguments = { "65534:65534", path.string() } });
        ASSERT_TRUE(owned && owned->succeeded());
    }

    auto unprivileged = runner_options();
    // Dropping the supplementary groups matters: one kept from the calling user could still grant
    // access that the new user shouldn't have.
    unprivileged.wrapper = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    auto ran = run_runner(config_file, "install_app", R"({"appId":"corvane"})", unprivileged);
    EXPECT_EQ(ran.exit_code, 1) << ran.standard_output << ran.standard_error;
    // The bundle is refused by its seal or by its team, whichever the check meets first.
    EXPECT_EQ(ran.result().rfind("\"The downloaded app is not signed by Quillfrost: ", 0), 0u) << ran.standard_output;
    EXPECT_EQ(entries(applications), std::vector<std::string> {});
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

namespace {

// The id of a process that has ended (and been reaped): what a killed installation's names hold.
std::string ended_process_id()
{
    // The shell prints its own id and ends, and it has been waited for by the time its output is
    // returned.
    auto ended = run_process({ .program = "sh", .arguments = { "-c", "echo $$" } });
    EXPECT_TRUE(ended && ended->succeeded());
    return ended ? trim_white_space(ended->standard_output) : "";
}

// Gone, or a zombie that only waits for whoever adopted it to collect its status.
bool process_ended(pid_t pid)
{
    // Signal 0 sends nothing; it only asks whether the process can be signalled.
    if (::kill(pid, 0) != 0)
        return true;
    auto status = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the last closing bracket, since the name may hold brackets too. In
    // "42 (sleep) Z 1" the letter is Z, two characters on, and the process counts as ended.
    auto after_name = status.rfind(") ");
    return after_name != std::string::npos && status.compare(after_name + 2, 1, "Z") == 0;
}

// Polls for a condition that the test waits on, never to measure it: the cap only ends a
// test that would otherwise wait for ever.
bool eventually(const std::function<bool()>& condition)
{
    // 2400 pauses of 50 ms make about two minutes, plus the time the condition itself takes.
    for (int attempt = 0; attempt < 2400; ++attempt) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A last look, because the loop ends with a pause during which the condition may have come
    // true.
    return condition();
}

}

TEST_F(InstallAppRunner, TheNextInstallRemovesWhatKilledInstallsLeftAndNothingInUse)
{
    auto const dead = ended_process_id();
    auto const live = std::to_string(::getpid());
    auto const working_folder = working_folder_base(applications) + "-";
    struct Case {
        const char* name;
        std::filesystem::path path;
        bool removed;
    } const cases[] = {
        { "a staged copy of an ended install", applications / (".Corvane.app.installing-" + dead + "-17"), true },
        { "a staged copy of a running install", applications / (".Corvane.app.installing-" + live + "-18"), false },
        { "another app's staged copy", applications / (".Nordlys.app.installing-" + dead + "-19"), false },
        { "the working folder of an ended install", temporary / (working_folder + dead + "-20"), true },
        { "the working folder of a running install", temporary / (working_folder + live + "-21"), false },
    };
    for (auto const& c : cases) {
        make_stand_in_bundle({}, c.path);
        // A working folder holds its image and the volume the image is attached at.
        if (c.path.parent_path() == temporary)
            std::filesystem::rename(c.path / "Corvane.app", c.path / "volume");
    }

    auto ran = install(write_config(), R"({"appId":"corvane"})");
    EXPECT_EQ(ran.exit_code, 0) << ran.standard_output << ran.standard_error;
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");
    for (auto const& c : cases)
        EXPECT_EQ(std::filesystem::exists(c.path), !c.removed) << c.name;
    auto const calls = tools.calls();
    auto detached = [&](const std::filesystem::path& working_folder) {
        std::vector<std::string> const detach { "hdiutil", "detach", (working_folder / "volume").string(), "-quiet" };
        return std::find(calls.begin(), calls.end(), detach) != calls.end();
    };
    EXPECT_TRUE(detached(cases[3].path));
    EXPECT_FALSE(detached(cases[4].path));
}

TEST_F(InstallAppRunner, AKilledInstallEndsTheToolItRanAndTheNextOneCleansUp)
{
    auto const config = write_config();
    auto const ditto = tools.path() / "ditto";
    auto const standing_in = read_file(ditto);
    auto const tool_id = folder / "ditto.pid";
    // The copy is made, then the tool keeps running, as a copy of a large app does.
    write_file(ditto,
        standing_in.substr(0, standing_in.rfind("exec ")) + updater::shell_quoted((stand_in_tools_dir() / "ditto").string())
            + " \"$@\" || exit\n" + "echo $$ > " + updater::shell_quoted(tool_id.string()) + "\nexec sleep 600\n");

    auto argv_storage = runner_command_line(config, "install_app", R"({"appId":"corvane"})", runner_options());
    std::vector<char*> argv;
    for (auto& argument : argv_storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t runner = 0;
    ASSERT_EQ(posix_spawnp(&runner, argv.front(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    bool copying = eventually([&] { return !trim_white_space(read_file(tool_id)).empty() || process_ended(runner); });
    kill(runner, SIGKILL);
    int status = 0;
    waitpid(runner, &status, 0);
    ASSERT_TRUE(copying && std::filesystem::exists(tool_id)) << "the install ended before it ran ditto";
    pid_t const tool = std::stoi(trim_white_space(read_file(tool_id)));

    EXPECT_TRUE(eventually([&] { return process_ended(tool); })) << "ditto outlived the hub that ran it";
    if (!process_ended(tool))
        kill(tool, SIGKILL);
    EXPECT_EQ(entries(applications).size(), 1u) << "the killed install left no staged copy to clean up";

    write_file(ditto, standing_in);
    auto next = install(config, R"({"appId":"corvane"})");
    EXPECT_EQ(next.exit_code, 0) << next.standard_output << next.standard_error;
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

// The attach ends but leaves a helper holding its output for minutes, as a helper it started
// may: the install reads on for a moment only, and the tool's status decides.
TEST_F(InstallAppRunner, AToolThatLeavesAHelperHoldingItsOutputIsNotWaitedFor)
{
    auto const tool_ids = folder / "attach.pids";
    auto options = runner_options();
    options.environment.push_back("QUILLFROST_HDIUTIL_ATTACH=helper");
    options.environment.push_back("QUILLFROST_TOOL_PIDS=" + tool_ids.string());
    auto ran = run_runner(write_config(), "install_app", R"({"appId":"corvane"})", options);
    std::istringstream ids(read_file(tool_ids));
    pid_t tool = 0;
    pid_t helper = 0;
    ids >> tool >> helper;
    ASSERT_GT(helper, 0) << "the attach left no helper";
    bool const still_holding = !process_ended(helper);
    ::kill(helper, SIGKILL);
    EXPECT_EQ(ran.exit_code, 0) << ran.standard_output << ran.standard_error;
    EXPECT_EQ(ran.result(), "null");
    EXPECT_TRUE(still_holding) << "the install waited until the helper let go of the pipes";
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

// The attach leaves a helper holding its output, so the hub is still busy with the run after
// the tool has ended; an unrelated program is started at the tool's id as soon as that id is
// free, and the hub is killed at that moment. Whatever ends the hub's tools then (the tool
// watcher in the portable form) must not take the program for the tool. ditto never ends, so
// that the hub is still running when the id comes free.
TEST_F(InstallAppRunner, AKilledHubNeverKillsAProgramAtTheIdOfAToolItCollected)
{
    if (auto why = reused_id_unavailable())
        GTEST_SKIP() << *why;
    auto const tool_ids = folder / "attach.pids";
    auto const report = folder / "bystander";
    auto options = runner_options();
    options.environment.push_back("QUILLFROST_HDIUTIL_ATTACH=helper");
    options.environment.push_back("QUILLFROST_TOOL_PIDS=" + tool_ids.string());
    options.environment.push_back("QUILLFROST_DITTO=hang");
    auto ran = run_runner(
        write_config(), "install_app", R"({"appId":"corvane"})", with_bystander_at_reused_id(options, tool_ids, report, true));
    EXPECT_EQ(ran.exit_code, 128 + SIGKILL) << ran.standard_output << ran.standard_error;
    EXPECT_EQ(bystander_outcome(report), Bystander::Survived) << read_file(report);
}

TEST_F(InstallAppRunner, AFullDiskFailsTheInstallAndKeepsTheInstalledApp)
{
    auto const volume = folder / "volume";
    if (auto why = small_volume_unavailable(volume))
        GTEST_SKIP() << *why;
    auto first = install(write_config(), R"({"appId":"corvane"})");
    ASSERT_EQ(first.exit_code, 0) << first.standard_output << first.standard_error;
    // Holds the two folders that the cases use on the volume: an empty tmp and an Applications
    // with the app already installed.
    auto const seed = folder / "seed";
    std::filesystem::create_directories(seed / "tmp");
    std::filesystem::create_directories(seed / "Applications");
    // Links are copied as links, so the bundle in the seed has the same make-up as the installed
    // one, whose seal is checked at the end.
    std::filesystem::copy(applications / "Corvane.app", seed / "Applications" / "Corvane.app",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    // Twice the volume: neither the image nor the copy of the app fits.
    make_stand_in_image({ .version = "2.0.0", .payload_bytes = 2 << 20 }, folder / "large.dmg");
    // The only pair left, so index 0 serves the 2 MiB payload, which can't fit on the 1 MiB
    // volume.
    images = { read_file(folder / "large.dmg") };
    signatures = { key.sign(images.front()) };

    struct Case {
        const char* name;
        // Each case puts just one of the two folders on the small volume and leaves the other
        // where there is room, so it is known which step runs out of space.
        std::filesystem::path temporary;
        std::filesystem::path applications;
        std::string expected_start;
    } const cases[] = {
        { "the image on a full volume", volume / "tmp", applications, "Failed to save DMG: No space left on device" },
        { "the copy on a full volume", temporary, volume / "Applications", "Failed to copy app: ditto: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the usual configuration and changes only where apps are installed.
        Json config = Json::parse(read_file(write_config()));
        config["applicationsDir"] = c.applications.string();
        // The checks below read the volume's final contents from here, in a separate folder for
        // each case.
        auto const after = folder / "after" / c.name;
        auto ran = run_runner(config, folder / "config-volume.json", "install_app", R"({"appId":"corvane"})",
            on_small_volume(volume, seed, after, "1m", { "TMPDIR=" + c.temporary.string() }));
        EXPECT_EQ(ran.exit_code, 1) << ran.standard_output << ran.standard_error;
        auto result = Json::parse(ran.result(), nullptr, false);
        ASSERT_TRUE(result.is_string()) << ran.standard_output;
        auto message = result.get<std::string>();
        EXPECT_EQ(message.rfind(c.expected_start, 0), 0u) << message;
        // The second case names only the failing tool in its expected start, so the reason is
        // looked for separately.
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
        // Both installed copies are checked in both cases, the one that was the target and the one
        // that wasn't.
        for (auto const& installed : { applications, after / "Applications" }) {
            EXPECT_EQ(entries(installed), std::vector<std::string> { "Corvane.app" }) << installed;
            EXPECT_EQ(stand_in_version(installed / "Corvane.app"), "1.0.0") << installed;
            EXPECT_TRUE(sealed(installed / "Corvane.app")) << installed;
        }
        EXPECT_EQ(entries(after / "tmp"), std::vector<std::string> {});
        EXPECT_EQ(entries(temporary), std::vector<std::string> {});
    }
}

// A copy that the tool calls done but that lacks part of the app is never swapped in.
TEST_F(InstallAppRunner, ACopyThatIsNotWholeIsRefusedAndTheInstalledAppKept)
{
    auto const config = write_config();
    auto first = install(config, R"({"appId":"corvane"})");
    ASSERT_EQ(first.exit_code, 0) << first.standard_output << first.standard_error;
    auto const ditto = tools.path() / "ditto";
    auto const standing_in = read_file(ditto);
    // The replacement copies as usual, then empties version.txt in the copy. The redirection
    // succeeds, so the tool still exits with 0, and only a comparison with the source can reveal
    // the gap.
    write_file(ditto,
        standing_in.substr(0, standing_in.rfind("exec ")) + updater::shell_quoted((stand_in_tools_dir() / "ditto").string())
            + " \"$@\" || exit\n: > \"$2/Contents/Resources/version.txt\"\n");

    // Offers 2.0.0, so the 1.0.0 found below shows that the old bundle stayed in place.
    serving = 1;
    auto ran = install(config, R"({"appId":"corvane"})");
    EXPECT_EQ(ran.exit_code, 1) << ran.standard_output << ran.standard_error;
    EXPECT_EQ(ran.result(), "\"Failed to copy app: the copy of Corvane.app/Contents/Resources/version.txt is incomplete\"");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "1.0.0");
    // The refused copy must be gone as well, here and in the applications folder, although the
    // tool reported success.
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

// An app started from the Finder may open 256 files at once, and a bundle may be nested far
// deeper than that: the copy is still judged whole, and one refused after it was made leaves no
// copy behind.
TEST_F(InstallAppRunner, ABundleDeeperThanTheOpenFileLimitInstallsAndARefusedOneLeavesNoCopy)
{
    auto const made = folder / "deep";
    make_stand_in_bundle({ .version = "3.0.0" }, made);
    auto deepest = std::filesystem::path("Corvane.app") / "Contents" / "Resources";
    for (int level = 0; level < 1100; ++level)
        deepest /= "d";
    // mkdir makes each level from its parent; create_directories gives up on a path this long.
    auto nested = run_process({ .program = "mkdir", .arguments = { "-p", (made / deepest).string() } });
    ASSERT_TRUE(nested && nested->succeeded());
    images = { image_of_folder(made) };
    signatures = { key.sign(images.front()) };

    struct Case {
        const char* name;
        std::string team_id;
        // The Finder's limit: the comparison of the copy and the removal of a refused one each
        // hold a bounded number of descriptors whatever the depth.
        std::optional<size_t> open_files;
        int exit_code;
        std::string result;
        std::vector<std::string> installed;
    } const cases[] = {
        { "refused by the publisher check", "ZZZZZZZZZZ", 256, 1,
            "\"The downloaded app is not signed by Quillfrost: test-requirement: code failed to satisfy specified code "
            "requirement(s)\"",
            {} },
        { "signed by the publisher", "Q7F3H2K9LM", 256, 0, "null", { "Corvane.app" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = runner_options();
        options.open_files = c.open_files;
        auto ran = run_runner(write_config(c.team_id), "install_app", R"({"appId":"corvane"})", options);
        EXPECT_EQ(ran.exit_code, c.exit_code) << ran.standard_output << ran.standard_error;
        EXPECT_EQ(ran.result(), c.result) << ran.standard_error;
        EXPECT_EQ(entries(applications), c.installed);
        EXPECT_EQ(entries(temporary), std::vector<std::string> {});
    }
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "3.0.0");
    EXPECT_TRUE(std::filesystem::is_directory(applications / deepest));
    EXPECT_TRUE(sealed(applications / "Corvane.app"));

    // The test's own clean-up walks with a descriptor per level, which a low limit on the tests
    // would not allow; rm's walk does not need them.
    auto removed
        = run_process({ .program = "rm", .arguments = { "-rf", made.string(), (applications / "Corvane.app").string() } });
    EXPECT_TRUE(removed && removed->succeeded());
}

// The extra authorities are read whole before the download: a FIFO without a writer or an
// endless device in the CA file's place fails the install instead of hanging it or filling memory.
TEST_F(InstallAppRunner, ACaFileThatIsNotARegularFileFailsTheInstall)
{
    auto const fifo = folder / "ca.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (auto const& ca_file : { fifo, std::filesystem::path("/dev/zero") }) {
        SCOPED_TRACE(ca_file);
        Json config = Json::parse(read_file(write_config()));
        config["caFile"] = ca_file.string();
        auto ran = run_runner(config, folder / "config-ca.json", "install_app", R"({"appId":"corvane"})", runner_options());
        EXPECT_EQ(ran.exit_code, 1) << ran.standard_output << ran.standard_error;
        std::string const message
            = "Failed to build HTTP client: cannot read the CA file " + ca_file.string() + ": not a regular file";
        EXPECT_EQ(ran.result(), to_compact_json(Json(message)));
        EXPECT_EQ(entries(applications), std::vector<std::string> {});
        EXPECT_EQ(entries(temporary), std::vector<std::string> {});
    }
}
