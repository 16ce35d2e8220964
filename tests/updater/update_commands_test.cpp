/*
 * Exercises the update commands from end to end against a feed and package server on loopback,
 * with a throwaway application bundle as the thing to be replaced. Most tests start the separate
 * runner program through the fixture, handing it a config file and reading its answer from the
 * last line of its output. Tests that need overlapping calls or resource ids that live across
 * calls dispatch commands inside this process through HeadlessApp instead. Both routes use one
 * process-wide signing key, so the signatures the server hands out match the public key in the
 * configuration. Whether an installation took place is judged from the files in the bundle.
 */
#include "commands/commands.hpp"
#include "main/command_handler.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_key.hpp"
#include "support/temporary_folder.hpp"
#include "support/update_package.hpp"
#include "sys/process.hpp"
#include "updater/update_guard.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// One key for the whole process, created on first use. The server signs with it and the
// configurations carry its public half, so both sides must get the same object; a fresh key per
// call would make good packages fail verification.
const MinisignKey& update_key()
{
    static MinisignKey key;
    return key;
}

// The maker's update server on loopback: a feed that offers one release, and its package.
class UpdateServer {
public:
    // The defaults describe a working offer of a newer version, so a test names just the fields it
    // wants to differ. A package still has to be given for an installation to have something to
    // unpack.
    struct Release {
        int feed_status { 200 };
        std::string version { "v0.2.0" };
        // With nullopt the feed document has no "notes" key at all, which the commands report as a
        // null body.
        std::optional<std::string> notes { "Fixes" };
        std::string package;
        std::string signature; // base64 of the signature file; made from the package when empty
        int package_status { 200 };
        // The sizes must add up to the package's size, as 400 + 400 + 200 do for 1,000 bytes: the
        // route turns them into offsets into the package without checking them against its end.
        std::vector<size_t> chunks; // the package sent in these pieces; whole when empty
    };

    // Registers both routes before starting the server, so that no request can arrive ahead of its
    // handler. The handlers capture this object and read the release at request time, so it has to
    // stay where it was built.
    explicit UpdateServer(Release release) : m_release(std::move(release))
    {
        if (m_release.signature.empty())
            m_release.signature = encode_base64(update_key().sign(m_release.package));
        // The pattern accepts whatever target, architecture and version the client fills in; a
        // test that cares about those values has to look at the URL elsewhere, as the unreachable
        // endpoint's error message allows.
        m_server.routes().Get(R"(/api/hub/update/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            // Counted before the status is chosen, so refused requests count too, and before the
            // answer goes out, so a waiting test learns of the request while the command is still
            // busy with it.
            ++m_feed_requests;
            m_authorization = request.get_header_value("Authorization");
            response.status = m_release.feed_status;
            // Statuses such as 204 and 401 go out without a document.
            if (response.status != 200)
                return;
            // Offers a package for darwin-x86_64 alone, so the client has to identify itself as
            // that platform. The package URL is formed here, once the server is running and can
            // name its own address.
            Json document = { { "version", m_release.version }, { "pub_date", "2026-06-17T21:00:00Z" },
                { "platforms",
                    { { "darwin-x86_64", { { "url", m_server.url("/package/hub.tar.gz") }, { "signature", m_release.signature } } } } } };
            if (m_release.notes)
                document["notes"] = *m_release.notes;
            response.set_content(document.dump(), "application/json");
        });
        m_server.routes().Get("/package/hub.tar.gz", [this](const httplib::Request& request, httplib::Response& response) {
            m_package_authorization = request.get_header_value("Authorization");
            m_package_accept = request.get_header_value("Accept");
            // Keeps this request open until the test counts the latch down, which freezes an
            // installation between its feed check and its download.
            if (m_hold_package)
                m_hold_package->wait();
            response.status = m_release.package_status;
            if (m_release.chunks.empty()) {
                response.set_content(m_release.package, "application/octet-stream");
                return;
            }
            // A chunked answer carries no Content-Length header, which is why the page's Started
            // event shows a null contentLength. The provider writes all the pieces in a single
            // call and then ends the stream itself.
            response.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                size_t offset = 0;
                for (auto size : m_release.chunks) {
                    sink.write(m_release.package.data() + offset, size);
                    offset += size;
                    // Separate pieces on the wire, so that each reaches the client on its own:
                    // the client delivers together what arrives within one step of its transfer,
                    // so the pause must outlast a client held up on a busy machine.
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
                sink.done();
                return true;
            });
        });
        m_server.start();
    }

    // The double-braced parts are left for the updater to fill in: for a running 0.1.4 the path
    // ends in darwin-x86_64/0.1.4.
    std::string endpoint() const { return m_server.url("/api/hub/update/{{target}}-{{arch}}/{{current_version}}"); }
    int feed_requests() const { return m_feed_requests; }
    std::string authorization() const { return m_authorization; }
    std::string package_authorization() const { return m_package_authorization; }
    std::string package_accept() const { return m_package_accept; }
    // Call it before the package is requested, since the route reads the pointer without a lock.
    // The latch stays the caller's and has to outlive the wait on it.
    void hold_package(std::latch* latch) { m_hold_package = latch; }

private:
    Release m_release;
    LoopbackServer m_server;
    // Atomic because a test polls it while the server's thread is still handling requests. The
    // plain strings below have no such protection: read them after the command that caused the
    // request has answered.
    std::atomic<int> m_feed_requests { 0 };
    std::string m_authorization;
    std::string m_package_authorization;
    std::string m_package_accept;
    std::latch* m_hold_package { nullptr };
};

struct RunnerOutput {
    int exit_code;
    std::vector<std::string> output_lines; // the last one is the result
    std::string result() const { return output_lines.empty() ? "" : output_lines.back(); }
};

class UpdateCommandsTest : public ::testing::Test {
protected:
    std::filesystem::path bundle() const { return m_root / "Applications" / "Quillfrost.app"; }

    // The marker text lets bundle_untouched tell the old bundle from a new one. The test packages
    // name their binary "hub", so a replaced bundle no longer has this file.
    void SetUp() override
    {
        std::filesystem::create_directories(bundle() / "Contents" / "MacOS");
        write_file(bundle() / "Contents" / "MacOS" / "quillfrost-hub", "former binary");
    }

    // Builds a complete configuration as a plain Json value, which tests then alter key by key for
    // a single departure. The tools path points at the testbed's own macOS tools instead of the
    // system's.
    Json config(const UpdateServer& server) const
    {
        return { { "updaterEndpoints", { server.endpoint() } }, { "updaterPublicKey", encode_base64(update_key().public_key_file()) },
            { "caFile", test_certificates().ca_file.string() },
            { "executablePath", (bundle() / "Contents" / "MacOS" / "quillfrost-hub").string() },
            { "toolsPath", (std::filesystem::path(QUILLFROST_SOURCE_DIR) / "testbed" / "macos-tools").string() } };
    }

    // Runs one command through quillfrost-hub-invoke, the way the maker's engineers script it.
    RunnerOutput run(const Json& configuration, const std::string& command, const Json& arguments = Json::object()) const
    {
        auto config_file = m_root / "config.json";
        write_file(config_file, configuration.dump());
        auto result = run_process({ .program = std::string(QUILLFROST_BINARY_DIR) + "/quillfrost-hub-invoke",
            .arguments = { "--config", config_file.string(), command, arguments.dump() } });
        EXPECT_TRUE(result) << (result ? "" : result.message());
        RunnerOutput output { result->exit_code.value_or(-1), {} };
        std::string line;
        for (char c : result->standard_output) {
            if (c == '\n') {
                output.output_lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return output;
    }

    bool bundle_untouched() const { return read_file(bundle() / "Contents" / "MacOS" / "quillfrost-hub") == "former binary"; }

    TemporaryFolder m_root;
};

}

TEST_F(UpdateCommandsTest, NothingOnOfferAnswersEveryCommandAccordingly)
{
    // Three ways to have nothing to offer a running 0.1.4: no content, the same version, and an
    // older one. The last two send a full document, so the version comparison itself has to turn
    // them down.
    struct Case {
        int feed_status;
        std::string version;
    } const cases[] = { { 204, "" }, { 200, "0.1.4" }, { 200, "0.1.3" } };
    for (auto const& c : cases) {
        UpdateServer server({ .feed_status = c.feed_status, .version = c.version, .package = "x" });
        EXPECT_EQ(run(config(server), "check_updates").result(), R"({"available":false,"version":null,"body":null})");
        EXPECT_EQ(run(config(server), "get_hub_version").result(), R"({"current":"0.1.4","latest":null,"updateAvailable":false})");
        auto install = run(config(server), "install_hub_update");
        // Exit code 1 goes with a command that ran and answered with an error; the plain HTTP test
        // below shows 2 for a configuration that is refused.
        EXPECT_EQ(install.exit_code, 1);
        EXPECT_EQ(install.result(), R"("No update available")");
    }
}

TEST_F(UpdateCommandsTest, ANewerVersionIsReportedInCanonicalForm)
{
    // The feed says "v0.2.0" and the answers must say "0.2.0": the leading v is accepted on input
    // but does not reach the page.
    UpdateServer with_notes({ .version = "v0.2.0", .package = "x" });
    EXPECT_EQ(run(config(with_notes), "check_updates", { { "token", "secret" } }).result(), R"({"available":true,"version":"0.2.0","body":"Fixes"})");
    EXPECT_EQ(with_notes.authorization(), "Bearer secret");
    EXPECT_EQ(run(config(with_notes), "get_hub_version").result(), R"({"current":"0.1.4","latest":"0.2.0","updateAvailable":true})");

    UpdateServer without_notes({ .version = "0.2.0", .notes = std::nullopt, .package = "x" });
    EXPECT_EQ(run(config(without_notes), "check_updates").result(), R"({"available":true,"version":"0.2.0","body":null})");

    // The offered 0.2.0 does not count as newer than a running 0.2.0+7, and the build suffix is
    // kept in the reported current version.
    auto running_build = config(without_notes);
    running_build["version"] = "0.2.0+7";
    EXPECT_EQ(run(running_build, "get_hub_version").result(), R"({"current":"0.2.0+7","latest":null,"updateAvailable":false})");
}

TEST_F(UpdateCommandsTest, FeedFailuresFailTheCheckButNotTheVersionQuery)
{
    UpdateServer refusing({ .feed_status = 401, .package = "x" });
    auto checked = run(config(refusing), "check_updates", { { "token", "expired" } });
    EXPECT_EQ(checked.exit_code, 1);
    EXPECT_EQ(checked.result(), R"("Could not fetch a valid release JSON from the remote")");
    // The version query can still answer from what is known locally, so a refusing feed leaves it
    // with a null latest version and no error.
    EXPECT_EQ(run(config(refusing), "get_hub_version").result(), R"({"current":"0.1.4","latest":null,"updateAvailable":false})");

    auto unreachable = config(refusing);
    unreachable["updaterEndpoints"] = { "https://127.0.0.1:1/api/hub/update/{{target}}-{{arch}}/{{current_version}}" };
    // The raw string needs its x delimiter because the expected text itself contains a parenthesis
    // followed by a quote, which would end a plain one early.
    EXPECT_EQ(run(unreachable, "check_updates").result(), R"x("error sending request for url (https://127.0.0.1:1/api/hub/update/darwin-x86_64/0.1.4)")x");
    EXPECT_EQ(run(unreachable, "get_hub_version").exit_code, 0);

    // A line feed cannot stand in a header value, so the token must be turned down before anything
    // is sent: the request count may not move. Here get_hub_version fails as well, unlike with
    // feed failures.
    int before = refusing.feed_requests();
    for (auto const* command : { "check_updates", "get_hub_version", "install_hub_update" })
        EXPECT_EQ(run(config(refusing), command, { { "token", "a\nb" } }).result(), R"("failed to parse header value")") << command;
    EXPECT_EQ(refusing.feed_requests(), before);

    auto no_endpoints = config(refusing);
    no_endpoints["updaterEndpoints"] = Json::array();
    EXPECT_EQ(run(no_endpoints, "check_updates").result(), R"("Updater does not have any endpoints set.")");
}

TEST_F(UpdateCommandsTest, PlainHttpEndpointsNeedInsecureTransportAllowed)
{
    LoopbackServer feed(LoopbackServer::Transport::Http);
    feed.routes().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    feed.start();
    // Supplies the remaining configuration values; its endpoint is replaced by the plain HTTP
    // feed's. That feed answers 204, so once the transport is allowed the check ends in "nothing
    // available".
    UpdateServer unused({ .package = "x" });
    auto settings = config(unused);
    settings["updaterEndpoints"] = { feed.url("/api/hub/update/{{target}}-{{arch}}/{{current_version}}") };
    auto refused = run(settings, "check_updates");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.result(), R"("The configured updater endpoint must use a secure protocol like `https`.")");
    settings["dangerousInsecureTransportProtocol"] = true;
    EXPECT_EQ(run(settings, "check_updates").result(), R"({"available":false,"version":null,"body":null})");
}

TEST_F(UpdateCommandsTest, InstallReplacesTheBundleAndReportsTheDownload)
{
    auto package = make_hub_package("0.2.0");
    UpdateServer server({ .package = package });
    auto installed = run(config(server), "install_hub_update", { { "token", "secret" } });
    ASSERT_EQ(installed.exit_code, 0) << installed.result();
    EXPECT_EQ(installed.result(), "null");
    // The transfer may arrive in any number of pieces, each with its own progress line, so the
    // lines are counted from the end: final total, completion notice, result.
    ASSERT_GE(installed.output_lines.size(), 3u);
    EXPECT_EQ(installed.output_lines[installed.output_lines.size() - 3], "Downloaded " + std::to_string(package.size()) + " bytes");
    EXPECT_EQ(installed.output_lines[installed.output_lines.size() - 2], "Download complete, installing...");
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    // The old binary has to be gone, which shows that the bundle was replaced as a whole and that
    // the new files were not merely copied over it.
    EXPECT_FALSE(std::filesystem::exists(bundle() / "Contents" / "MacOS" / "quillfrost-hub"));
    EXPECT_EQ(server.package_authorization(), "Bearer secret");
    EXPECT_EQ(server.package_accept(), "application/octet-stream");
}

TEST_F(UpdateCommandsTest, EveryChunkPrintsTheRunningTotal)
{
    // 1,000 signed bytes that are not an archive: the download completes, the installation fails.
    std::string package(1000, '\x5a');
    UpdateServer server({ .package = package, .chunks = { 400, 400, 200 } });
    auto installed = run(config(server), "install_hub_update");
    EXPECT_EQ(installed.exit_code, 1);
    std::vector<std::string> const expected = { "Downloaded 400 bytes", "Downloaded 800 bytes", "Downloaded 1000 bytes",
        "Download complete, installing..." };
    // Four progress lines plus the error. The exact count also proves that no piece was reported
    // twice or merged with its neighbour.
    ASSERT_EQ(installed.output_lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(installed.output_lines.begin(), installed.output_lines.end() - 1), expected);
    EXPECT_TRUE(bundle_untouched());
}

TEST_F(UpdateCommandsTest, DownloadAndSignatureFailuresLeaveTheBundleUntouched)
{
    MinisignKey other_key;
    auto package = make_hub_package("0.2.0");
    UpdateServer missing({ .package = package, .package_status = 404 });
    auto not_found = run(config(missing), "install_hub_update");
    EXPECT_EQ(not_found.result(), R"("`Download request failed with status: 404 Not Found`")");
    EXPECT_TRUE(bundle_untouched());

    // Giving a signature keeps the server from signing with the shared key. This one is well
    // formed and covers the right bytes, so the key is the one thing that differs.
    UpdateServer wrong_key({ .package = package, .signature = encode_base64(other_key.sign(package)) });
    auto refused = run(config(wrong_key), "install_hub_update");
    EXPECT_EQ(refused.result(), R"("The signature was created with a different key than the one provided")");
    ASSERT_GE(refused.output_lines.size(), 2u);
    // The completion line comes before the refusal, so the signature is judged after the whole
    // package has arrived and before the bundle is touched.
    EXPECT_EQ(refused.output_lines[refused.output_lines.size() - 2], "Download complete, installing...");
    EXPECT_TRUE(bundle_untouched());
}

namespace {

// The application as commands see it, without a window: events and channel messages recorded.
class HeadlessApp {
public:
    explicit HeadlessApp(BuildSettings settings)
        : m_configuration(*build_configuration(settings))
        , m_shell({ .has_main_window = true,
              .version = settings.version,
              .event_sink = [this](const std::string& event, const std::string& payload) {
                  std::lock_guard lock(m_mutex);
                  m_events.push_back(event + " " + payload);
              } })
    {
    }

    AppHandle handle() { return { m_configuration, m_remote_url, m_shell, m_tasks }; }

    // Dispatches one invocation and waits for its answer: "ok {json}" or "error {text}".
    std::string invoke(const std::string& command, const Json& arguments)
    {
        // Shared ownership, since the answer may be given from a task after the dispatch has
        // returned. Every call needs an Answer of its own: a promise takes one value and hands out
        // its future once.
        auto responder = std::make_shared<Answer>();
        auto dispatch = dispatch_command(handle(), { command, arguments, responder });
        // A refusal is known at once and comes back in the dispatch result. Waiting on the
        // responder here could block forever, so the refusal is returned under its own "refused"
        // prefix, distinct from a command's "error".
        if (dispatch.kind != shell::Dispatch::Kind::Accepted)
            return "refused " + dispatch.refusal;
        return responder->wait();
    }

    std::vector<std::string> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // Lets running tasks finish while the shell, the mutex and the event list they may use still
    // exist; members are destroyed after this body.
    ~HeadlessApp() { m_tasks.wait_until_idle(); }

private:
    class Answer final : public shell::Responder {
    public:
        void resolve(const std::string& json) override { m_promise.set_value("ok " + json); }
        void reject(const std::string& message) override { m_promise.set_value("error " + message); }
        std::string wait() { return m_promise.get_future().get(); }

    private:
        std::promise<std::string> m_promise;
    };

    Configuration m_configuration;
    RemoteUrl m_remote_url;
    shell::HeadlessShell m_shell;
    TaskRuntime m_tasks;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

}

TEST_F(UpdateCommandsTest, ASecondInstallWhileOneRunsIsRefusedAtOnce)
{
    auto package = make_hub_package("0.2.0");
    UpdateServer server({ .package = package });
    std::latch release_package(1);
    // Set before the first install starts, so its download is certain to stop at the latch.
    server.hold_package(&release_package);
    auto settings = shipped_build_settings();
    settings.updater_endpoints = { server.endpoint() };
    settings.updater_public_key = encode_base64(update_key().public_key_file());
    settings.ca_file = test_certificates().ca_file;
    settings.executable_path = bundle() / "Contents" / "MacOS" / "quillfrost-hub";
    HeadlessApp app(settings);

    // The async policy matters: a deferred call would not start until get(), and the polling loop
    // below would never see a feed request.
    auto first = std::async(std::launch::async, [&] { return app.invoke("install_hub_update", Json::object()); });
    // The first install holds the update from its start: wait until its download is under way.
    while (server.feed_requests() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(app.invoke("install_hub_update", Json::object()), std::string("error ") + updater::update_in_progress_error);
    // Neither id has been handed out, yet the answer is the in-progress error and not one about an
    // invalid id, so the running update is checked before the ids are looked up.
    EXPECT_EQ(app.invoke("plugin:updater|install", { { "updateRid", 1 }, { "bytesRid", 2 } }),
        std::string("error ") + updater::update_in_progress_error);
    // A latch stays open once it reaches zero, so the further install at the end of the test
    // downloads without being held.
    release_package.count_down();
    EXPECT_EQ(first.get(), "ok null");
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    // Once it has finished, the next one may run.
    EXPECT_EQ(app.invoke("install_hub_update", Json::object()), "ok null");
}

TEST_F(UpdateCommandsTest, PageCommandsCheckDownloadAndInstallThroughHandles)
{
    auto package = make_hub_package("0.2.0");
    // The second piece takes the remainder, so odd sizes work too: 1,001 bytes would go out as 500
    // and 501.
    UpdateServer server({ .package = package, .chunks = { package.size() / 2, package.size() - package.size() / 2 } });
    auto settings = shipped_build_settings();
    settings.updater_endpoints = { server.endpoint() };
    settings.updater_public_key = encode_base64(update_key().public_key_file());
    settings.ca_file = test_certificates().ca_file;
    settings.executable_path = bundle() / "Contents" / "MacOS" / "quillfrost-hub";
    HeadlessApp app(settings);

    auto checked = app.invoke("plugin:updater|check", { { "headers", { { "X-Page", "1" } } }, { "timeout", 30000 } });
    // Stops the test here on an error answer, whose text would make the JSON parser below throw.
    // The prefix "ok " is three characters long, hence the substr(3) calls.
    ASSERT_EQ(checked.substr(0, 3), "ok ") << checked;
    auto found = Json::parse(checked.substr(3));
    ASSERT_TRUE(found.is_object()) << checked;
    std::vector<std::string> keys;
    for (auto const& [key, value] : found.items())
        keys.push_back(key);
    // Compares the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string> { "rid", "currentVersion", "version", "date", "body", "rawJson" }));
    EXPECT_EQ(found["currentVersion"], "0.1.4");
    EXPECT_EQ(found["version"], "0.2.0");
    EXPECT_EQ(found["date"], "2026-06-17T21:00:00Z");
    EXPECT_EQ(found["body"], "Fixes");
    // The raw document keeps the feed's own spelling with the v, while the version field above is
    // in canonical form.
    EXPECT_EQ(found["rawJson"]["version"], "v0.2.0");
    EXPECT_EQ(server.authorization(), "");

    // The 7 is the channel number, which returns in the event names as "channel:7". The answer is
    // the id of the downloaded bytes, passed to the install call below as bytesRid.
    auto downloaded = app.invoke("plugin:updater|download", { { "rid", found["rid"] }, { "onEvent", 7 } });
    ASSERT_EQ(downloaded.substr(0, 3), "ok ") << downloaded;
    std::vector<std::string> const expected_events = {
        "channel:7 {\"event\":\"Started\",\"data\":{\"contentLength\":null}}",
        "channel:7 {\"event\":\"Progress\",\"data\":{\"chunkLength\":" + std::to_string(package.size() / 2) + "}}",
        "channel:7 {\"event\":\"Progress\",\"data\":{\"chunkLength\":" + std::to_string(package.size() - package.size() / 2) + "}}",
        "channel:7 {\"event\":\"Finished\"}",
    };
    // Progress events carry the size of each piece, not the running total that the runner prints.
    // Comparing the full list also shows that the check before it emitted nothing.
    EXPECT_EQ(app.events(), expected_events);
    EXPECT_TRUE(bundle_untouched());

    auto installed = app.invoke("plugin:updater|install", { { "updateRid", found["rid"] }, { "bytesRid", Json::parse(downloaded.substr(3)) } });
    EXPECT_EQ(installed, "ok null");
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    // A package is used once.
    EXPECT_EQ(app.invoke("plugin:updater|install", { { "updateRid", found["rid"] }, { "bytesRid", Json::parse(downloaded.substr(3)) } }),
        "error resource id " + downloaded.substr(3) + " is invalid");

    // The update's own id outlives the installation, unlike that of the bytes, and serves for a
    // second download. No event channel is given, so the command must manage without one.
    EXPECT_EQ(app.invoke("plugin:updater|download_and_install", { { "rid", found["rid"] } }), "ok null");
    // Wrongly typed and missing arguments are refused at dispatch, before the command starts, so
    // these answers begin with "refused" and name the argument at fault.
    EXPECT_EQ(app.invoke("plugin:updater|check", { { "allowDowngrades", "yes" } }),
        "refused invalid args `allowDowngrades` for command `plugin:updater|check`: expected a boolean");
    EXPECT_EQ(app.invoke("plugin:updater|download", { { "onEvent", 1 } }),
        "refused invalid args `rid` for command `plugin:updater|download`: command plugin:updater|download missing required key rid");
}
