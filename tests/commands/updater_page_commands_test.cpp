/*
 * Drives the hub's update commands end to end against HTTPS servers on loopback and a throwaway
 * app bundle in a temporary folder. Tests reach the commands in two ways: `run` starts the runner
 * as a separate process and reads its exit code and output lines, while HeadlessDispatch invokes
 * them inside the test process, where handles, events and the hold on a running update last from
 * one call to the next. UpdateServer plays feed and package host at once and records what it was
 * asked, so tests can check headers and request counts besides answers. The fixture plants a
 * bundle whose binary reads "former binary"; reading that file or the new `hub` script afterwards
 * tells which bundle lies at the path. Tests that depend on strace, root, a second file system or
 * inode flags probe for them first and skip where the machine has none.
 */
#include "commands/build_updater.hpp"
#include "commands/commands.hpp"
#include "main/command_handler.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/headless_dispatch.hpp"
#include "support/hub_bundle.hpp"
#include "support/hub_runner.hpp"
#include "support/inode_flags.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_key.hpp"
#include "support/small_volume.hpp"
#include "support/stand_in_tools.hpp"
#include "support/temporary_folder.hpp"
#include "support/update_package.hpp"
#include "sys/files/path_exchange.hpp"
#include "sys/process/process.hpp"
#include "sys/text/text.hpp"
#include "updater/update_arch.hpp"
#include "updater/update_guard.hpp"
#include "updater/update_leftovers.hpp"
#include "updater/update_steps.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// One key pair serves the whole test process, built on first use. The signatures UpdateServer
// makes and the public key in `settings_for` and `config` must come from the same pair, otherwise
// every install would end in a signature error; a test that wants that error builds a MinisignKey
// of its own.
const MinisignKey& update_key()
{
    static MinisignKey key;
    return key;
}

// The maker's update server on loopback: a feed that offers one release, and its package.
class UpdateServer {
public:
    // The defaults describe a release that installs: newer than the running 0.1.4, signed with the
    // shared key and offered for the platform the runner asks for. Tests name only the fields they
    // change, and C++ requires designated initializers to follow declaration order, so moving a
    // field here breaks the tests that set it.
    struct Release {
        // With any status but 200 the feed answers without a body. The tests use 204 for "nothing
        // on offer" and 401 for a feed that refuses the token.
        int feed_status { 200 };
        std::string version { "v0.2.0" };
        std::optional<std::string> notes { "Fixes" };
        std::string package;
        std::string signature; // base64 of the signature file; made from the package when empty
        int package_status { 200 };
        // The sizes are taken from the front of the package one after another with no bounds
        // check, so they must add up to the package's size: 400, 400 and 200 for a package of
        // 1,000 bytes.
        std::vector<size_t> chunks; // the package sent in these pieces; whole when empty
        std::optional<std::string> package_url; // the feed names this server's package when absent
        std::string platform_key { "darwin-x86_64" }; // the one platform the feed offers
    };
    // How the package is served: as it is, without end (no announced length), or half of it
    // and then nothing while the connection stays open.
    enum class PackageDelivery { Whole, Endless, HalfThenSilence };

    // The signature is settled and both routes are registered before the server starts, so the
    // first request already meets a complete release. The handlers capture `this` and read
    // `m_release` without a lock, which holds because nothing changes it once the server runs.
    explicit UpdateServer(Release release)
        : m_release(std::move(release))
    {
        if (m_release.signature.empty())
            m_release.signature = encode_base64(update_key().sign(m_release.package));
        // The pattern takes whatever path the endpoint template expands to, and the path is kept
        // so that a test can check the expansion, such as `/api/hub/update/darwin-aarch64/0.1.4`.
        // Counting comes before the status is applied, so requests that are refused count too.
        m_server.routes().Get(R"(/api/hub/update/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            ++m_feed_requests;
            m_feed_path = request.path;
            m_authorization = request.get_header_value("Authorization");
            response.status = m_release.feed_status;
            if (response.status != 200)
                return;
            Json document = { { "version", m_release.version }, { "pub_date", "2026-06-17T21:00:00Z" },
                { "platforms",
                    { { m_release.platform_key,
                        { { "url", m_release.package_url.value_or(m_server.url("/package/hub.tar.gz")) },
                            { "signature", m_release.signature } } } } } };
            // Absent notes leave the key out of the document altogether, which the commands report
            // as a null `body`.
            if (m_release.notes)
                document["notes"] = *m_release.notes;
            response.set_content(document.dump(), "application/json");
        });
        // Headers and count are recorded before the handler can block on the latch, so they
        // describe a request as soon as it arrives and not once it has been answered.
        m_server.routes().Get("/package/hub.tar.gz", [this](const httplib::Request& request, httplib::Response& response) {
            m_package_authorization = request.get_header_value("Authorization");
            m_package_accept = request.get_header_value("Accept");
            ++m_package_requests;
            // Blocks only this request until the test counts the latch down. A latch that has
            // reached zero stays open, so later downloads from the same server pass straight
            // through.
            if (m_hold_package)
                m_hold_package->wait();
            response.status = m_release.package_status;
            if (m_delivery == PackageDelivery::Endless) {
                // A chunked answer announces no length, and the provider is called again and again
                // because it never calls `done`. The transfer therefore ends only when the client
                // hangs up and the write fails. Each call sends the same static block of 1 MiB, so
                // the server's own memory does not grow with what it sends.
                response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                    static std::string const zeros(1 << 20, '\0');
                    return sink.write(zeros.data(), zeros.size());
                });
                return;
            }
            if (m_delivery == PackageDelivery::HalfThenSilence) {
                // The full length is announced, so the client goes on expecting the rest. For a
                // package of 1,000 bytes the first call has offset 0 and sends 500; the second
                // comes with offset 500 and waits in `m_silence` with the connection open.
                // Returning false after the wait breaks the transfer off, so the missing half is
                // never sent.
                response.set_content_provider(
                    m_release.package.size(), "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset == 0)
                            return sink.write(m_release.package.data(), m_release.package.size() / 2);
                        m_silence.wait();
                        return false;
                    });
                return;
            }
            if (m_release.chunks.empty()) {
                response.set_content(m_release.package, "application/octet-stream");
                return;
            }
            // One call of the provider sends all the pieces and then closes the body with `done`.
            // Since chunked transfer carries no total, the page's `Started` event reports a null
            // `contentLength` for such a package.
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

    // The double braces stay in the text: the updater fills them in. An Intel hub at 0.1.4 asks
    // for `/api/hub/update/darwin-x86_64/0.1.4`, which the feed route matches.
    std::string endpoint() const { return m_server.url("/api/hub/update/{{target}}-{{arch}}/{{current_version}}"); }
    std::string package_url() const { return m_server.url("/package/hub.tar.gz"); }
    int feed_requests() const { return m_feed_requests; }
    int package_requests() const { return m_package_requests; }
    // May be called between requests while the server runs, as the stall test does to turn a
    // silent server into a working one; `m_delivery` is atomic for that. A request that has
    // already chosen its way of answering keeps it.
    void deliver(PackageDelivery delivery) { m_delivery = delivery; }
    std::string authorization() const { return m_authorization; }
    std::string feed_path() const { return m_feed_path; }
    std::string package_authorization() const { return m_package_authorization; }
    std::string package_accept() const { return m_package_accept; }
    // The latch stays the test's property and must live until the last held request has passed it.
    // Set it before the first download: the pointer is a plain one that the handler reads on the
    // server's thread.
    void hold_package(std::latch* latch) { m_hold_package = latch; }

private:
    Release m_release;
    LoopbackServer m_server;
    // Atomic because a test may poll the count while a command is still running, as the test of
    // two installs at once does to learn that the first has begun.
    std::atomic<int> m_feed_requests { 0 };
    std::atomic<int> m_package_requests { 0 };
    std::atomic<PackageDelivery> m_delivery { PackageDelivery::Whole };
    // Declared after the server: lets a silent delivery go before the server stops.
    ResponseHold m_silence;
    // The recorded strings are plain members written on the server's thread. Read them once the
    // command that caused the request has returned; until a request arrives they are empty, which
    // tests use as proof that no package was asked for.
    std::string m_feed_path;
    std::string m_authorization;
    std::string m_package_authorization;
    std::string m_package_accept;
    std::latch* m_hold_package { nullptr };
};

// Gives each test a folder of its own with a bundle to replace, and describes that hub twice:
// `settings_for` for commands invoked in this process and `config` for the separate runner. Both
// carry the same endpoint, key, certificate file and executable path, so a change to one usually
// belongs in the other as well.
class UpdateCommandsTest : public ::testing::Test {
protected:
    // The bundle is alone in its `Applications` folder. Listing that folder after a command
    // therefore shows at once whether an update left a working folder or a backup beside it.
    std::filesystem::path bundle() const { return m_root / "Applications" / "Quillfrost.app"; }

    // The shipped settings, pointed at a test's update server and at the hub's bundle.
    BuildSettings settings_for(const UpdateServer& server) const
    {
        // Starts from the shipped settings so that what a test does not override is what the hub
        // really uses. The executable path matters for where it lies, since the bundle to replace
        // is worked out from it; the file there is plain text and is not started.
        auto settings = shipped_build_settings();
        settings.updater_endpoints = { server.endpoint() };
        settings.updater_public_key = encode_base64(update_key().public_key_file());
        settings.ca_file = test_certificates().ca_file;
        settings.executable_path = bundle() / "Contents" / "MacOS" / "quillfrost-hub";
        return settings;
    }

    // Some tests call this again by hand, after removing the bundle, to begin each round of a loop
    // with the former hub. The bundle is deliberately small: without a `Contents/Info.plist` it
    // does not count as a complete hub, so tests that need one plant it with
    // `write_former_bundle`.
    void SetUp() override
    {
        std::filesystem::create_directories(bundle() / "Contents" / "MacOS");
        write_file(bundle() / "Contents" / "MacOS" / "quillfrost-hub", "former binary");
    }

    Json config(const UpdateServer& server) const
    {
        return { { "updaterEndpoints", { server.endpoint() } },
            { "updaterPublicKey", encode_base64(update_key().public_key_file()) },
            { "caFile", test_certificates().ca_file.string() },
            { "executablePath", (bundle() / "Contents" / "MacOS" / "quillfrost-hub").string() },
            { "toolsPath", (std::filesystem::path(QUILLFROST_SOURCE_DIR) / "testbed" / "macos-tools").string() } };
    }

    // Runs one command through quillfrost-hub-invoke, the way the maker's engineers script it;
    // `options` start it in another environment or through another program (strace, setpriv).
    RunnerRun run(const Json& configuration, const std::string& command, const Json& arguments = Json::object(),
        const RunnerOptions& options = {}) const
    {
        // Each run is a process of its own, so nothing kept in memory, such as an update handle or
        // the hold on a running update, carries over to the next run. The arguments travel as JSON
        // text, so a token with a line break arrives escaped and whole.
        return run_runner(configuration, m_root / "config.json", command, arguments.dump(), options);
    }

    // Looks at the binary alone. That is enough to notice a swapped bundle, because the test
    // packages bring `hub` and no `quillfrost-hub`; tests that care about the rest of the tree
    // compare it with `tree_of` or `former_bundle_intact`.
    bool bundle_untouched() const { return read_file(bundle() / "Contents" / "MacOS" / "quillfrost-hub") == "former binary"; }

    // A second file system for TMPDIR: /dev/shm is a memory file system where the machine has one.
    std::optional<std::filesystem::path> folder_on_another_volume() const
    {
        // Differing device numbers mean that a rename from one folder to the other cannot work and
        // the update has to copy instead. Without /dev/shm, or where it shares the device of the
        // test's folder, there is nothing to test and the caller skips.
        struct stat shared_memory;
        struct stat ours;
        if (::stat("/dev/shm", &shared_memory) != 0 || ::stat(m_root.path().c_str(), &ours) != 0
            || shared_memory.st_dev == ours.st_dev)
            return std::nullopt;
        // This folder lies outside `m_root`, so the test that asks for it must delete it.
        // Borrowing the unique name of `m_root` keeps tests running side by side apart.
        auto folder = std::filesystem::path("/dev/shm") / ("quillfrost-test-" + m_root.path().filename().string());
        std::filesystem::create_directories(folder);
        return folder;
    }

    TemporaryFolder m_root;
};

}

TEST_F(UpdateCommandsTest, NothingOnOfferAnswersEveryCommandAccordingly)
{
    // Three ways to have nothing to offer: an empty 204, the very version that runs (0.1.4) and an
    // older one. The last two are complete, valid offers, so only the comparison of versions turns
    // them down.
    struct Case {
        int feed_status;
        std::string version;
    } const cases[] = { { 204, "" }, { 200, "0.1.4" }, { 200, "0.1.3" } };
    for (auto const& c : cases) {
        UpdateServer server({ .feed_status = c.feed_status, .version = c.version, .package = "x" });
        EXPECT_EQ(run(config(server), "check_updates").result(), R"({"available":false,"version":null,"body":null})");
        EXPECT_EQ(
            run(config(server), "get_hub_version").result(), R"({"current":"0.1.4","latest":null,"updateAvailable":false})");
        // For an install the same situation is an error: exit code 1 with the message as a JSON
        // string, where the two queries succeed and say "no".
        auto install = run(config(server), "install_hub_update");
        EXPECT_EQ(install.exit_code, 1);
        EXPECT_EQ(install.result(), R"("No update available")");
    }
}

TEST_F(UpdateCommandsTest, ANewerVersionIsReportedInCanonicalForm)
{
    // The feed's `v0.2.0` must come out as `0.2.0`, and the `token` argument must go out as a
    // bearer header. The package is a single byte because neither query downloads it.
    UpdateServer with_notes({ .version = "v0.2.0", .package = "x" });
    EXPECT_EQ(run(config(with_notes), "check_updates", { { "token", "secret" } }).result(),
        R"({"available":true,"version":"0.2.0","body":"Fixes"})");
    EXPECT_EQ(with_notes.authorization(), "Bearer secret");
    EXPECT_EQ(
        run(config(with_notes), "get_hub_version").result(), R"({"current":"0.1.4","latest":"0.2.0","updateAvailable":true})");

    UpdateServer without_notes({ .version = "0.2.0", .notes = std::nullopt, .package = "x" });
    EXPECT_EQ(run(config(without_notes), "check_updates").result(), R"({"available":true,"version":"0.2.0","body":null})");

    // Build metadata must not make the offer look like an update: a hub that calls itself 0.2.0+7
    // is offered 0.2.0, the texts differ, yet nothing newer is on offer.
    auto running_build = config(without_notes);
    running_build["version"] = "0.2.0+7";
    EXPECT_EQ(run(running_build, "get_hub_version").result(), R"({"current":"0.2.0+7","latest":null,"updateAvailable":false})");
}

// The same broken feed is put to both queries. `check_updates` passes the failure on, while
// `get_hub_version` still has the running version to report and answers with a null `latest` and
// exit code 0.
TEST_F(UpdateCommandsTest, FeedFailuresFailTheCheckButNotTheVersionQuery)
{
    UpdateServer refusing({ .feed_status = 401, .package = "x" });
    auto checked = run(config(refusing), "check_updates", { { "token", "expired" } });
    EXPECT_EQ(checked.exit_code, 1);
    EXPECT_EQ(checked.result(), R"("Could not fetch a valid release JSON from the remote")");
    EXPECT_EQ(run(config(refusing), "get_hub_version").result(), R"({"current":"0.1.4","latest":null,"updateAvailable":false})");

    // Port 1 has no server behind it, so the connection itself fails. The expected text shows that
    // the placeholders are filled in before the request, and its raw string needs the `x`
    // delimiter because the message contains a parenthesis followed by a quotation mark.
    auto unreachable = config(refusing);
    unreachable["updaterEndpoints"] = { "https://127.0.0.1:1/api/hub/update/{{target}}-{{arch}}/{{current_version}}" };
    EXPECT_EQ(run(unreachable, "check_updates").result(),
        R"x("error sending request for url (https://127.0.0.1:1/api/hub/update/darwin-x86_64/0.1.4)")x");
    EXPECT_EQ(run(unreachable, "get_hub_version").exit_code, 0);

    // A line break in a token would end the header early. All three commands must refuse such a
    // token before they send anything, which the unchanged request count proves.
    int before = refusing.feed_requests();
    for (auto const* command : { "check_updates", "get_hub_version", "install_hub_update" })
        EXPECT_EQ(run(config(refusing), command, { { "token", "a\nb" } }).result(), R"("failed to parse header value")")
            << command;
    EXPECT_EQ(refusing.feed_requests(), before);

    auto no_endpoints = config(refusing);
    no_endpoints["updaterEndpoints"] = Json::array();
    EXPECT_EQ(run(no_endpoints, "check_updates").result(), R"("Updater does not have any endpoints set.")");
}

TEST_F(UpdateCommandsTest, AFeedOfAMillionKeysNearItsSizeLimitIsAnswered)
{
    // About 15 MiB: an ignored object of a million keys and 100,000 platform entries, each of
    // which is read. A reader whose insert searches the keys written so far takes hours here.
    std::string document = R"({"version":"v0.2.0","ignored":{)";
    // The first key takes no comma and the others put theirs in front. The ignored keys come to
    // about 10.9 million bytes and the platform entries to about 4.7 million, roughly 15.6 million
    // together, a little under the 16,777,216 bytes of 16 MiB.
    for (size_t i = 0; i < 1000000; ++i)
        document += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    document += R"(},"platforms":{)";
    for (size_t i = 0; i < 100000; ++i)
        document += "\"p" + std::to_string(i) + R"(":{"url":"https://h/p","signature":"s"},)";
    document += R"("darwin-x86_64":{"url":"https://h/p","signature":"s"}}})";
    // Guards the test's own premise: a longer document would run into the size limit and no longer
    // measure how fast a large one is read.
    ASSERT_LT(document.size(), size_t(16) << 20);
    LoopbackServer feed;
    feed.routes().Get(R"(/.*)", [&document](const httplib::Request&, httplib::Response& response) {
        response.set_content(document, "application/json");
    });
    feed.start();
    // Serves only to fill in the key, certificates and paths of `config`; the endpoint is replaced
    // just below, so this server is not asked. The feed's package address is made up, which does
    // no harm because checking does not fetch it.
    UpdateServer unused({ .package = "x" });
    auto settings = config(unused);
    settings["updaterEndpoints"] = { feed.url("/api/hub/update/{{target}}-{{arch}}/{{current_version}}") };
    EXPECT_EQ(run(settings, "get_hub_version").result(), R"({"current":"0.1.4","latest":"0.2.0","updateAvailable":true})");
    EXPECT_EQ(run(settings, "check_updates").result(), R"({"available":true,"version":"0.2.0","body":null})");
}

TEST_F(UpdateCommandsTest, APrettyPrintedFeedReachesThePageOnOneLine)
{
    // Every kind of text that reading and writing back could alter is here: `1.50`, `1E2` and an
    // escaped letter must keep their spelling, and the two spaces and the `\n` inside the notes
    // must stay. Only the white space between the tokens may go.
    std::string const written = "{\n  \"version\": \"v0.2.0\",\n  \"notes\": \"Fixes:\\n  two  spaces\",\n"
                                "  \"size\": 1.50,\n  \"ratio\": 1E2,\n  \"escaped\": \"\\u00e9\",\n"
                                "  \"platforms\": {\n    \"darwin-x86_64\": {\n      \"url\": \"https://h/p\",\n"
                                "      \"signature\": \"s\"\n    }\n  }\n}\n";
    LoopbackServer feed;
    feed.routes().Get(R"(/.*)",
        [&written](const httplib::Request&, httplib::Response& response) { response.set_content(written, "application/json"); });
    feed.start();
    UpdateServer unused({ .package = "x" });
    auto settings = config(unused);
    settings["updaterEndpoints"] = { feed.url("/api/hub/update/{{target}}-{{arch}}/{{current_version}}") };

    auto checked = run(settings, "plugin:updater|check");
    // The caller takes the last output line as the answer, so a line break left in `rawJson` would
    // cut the answer in two. The line count catches that before the text is compared.
    ASSERT_EQ(checked.exit_code, 0) << checked.standard_output;
    EXPECT_EQ(checked.output_lines.size(), 1u) << checked.standard_output;
    std::string const one_line
        = R"({"version":"v0.2.0","notes":"Fixes:\n  two  spaces","size":1.50,"ratio":1E2,"escaped":"\u00e9",)"
          R"("platforms":{"darwin-x86_64":{"url":"https://h/p","signature":"s"}}})";
    // `rawJson` is the last key of the answer, so its exact text can be checked as an ending,
    // closing brace included, without spelling out the handle and the other fields before it.
    std::string const ending = ",\"rawJson\":" + one_line + "}";
    EXPECT_TRUE(checked.result().ends_with(ending)) << checked.result();
}

// The endpoint is refused as a matter of configuration, with exit code 2 where a failed request
// gives 1. The same address answers once `dangerousInsecureTransportProtocol` is set, which shows
// that the scheme alone was the obstacle.
TEST_F(UpdateCommandsTest, PlainHttpEndpointsNeedInsecureTransportAllowed)
{
    LoopbackServer feed(LoopbackServer::Transport::Http);
    feed.routes().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    feed.start();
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
    for (auto format : { SignatureFormat::Prehashed, SignatureFormat::Legacy }) {
        SCOPED_TRACE(format == SignatureFormat::Legacy ? "legacy signature" : "pre-hashed signature");
        // The round before has installed 0.2.0, so the whole bundle goes before `SetUp` plants the
        // former one again. Writing over the new bundle would leave its `hub` script lying there,
        // and the check below would pass without an install.
        std::filesystem::remove_all(bundle());
        SetUp();
        UpdateServer server({ .package = package, .signature = encode_base64(update_key().sign(package, format)) });
        auto installed = run(config(server), "install_hub_update", { { "token", "secret" } });
        ASSERT_EQ(installed.exit_code, 0) << installed.result();
        EXPECT_EQ(installed.result(), "null");
        // How many progress lines appear depends on how the body arrives, so only the last three
        // lines are fixed: the final total, the notice that the download is complete, and the
        // answer.
        ASSERT_GE(installed.output_lines.size(), 3u);
        EXPECT_EQ(
            installed.output_lines[installed.output_lines.size() - 3], "Downloaded " + std::to_string(package.size()) + " bytes");
        EXPECT_EQ(installed.output_lines[installed.output_lines.size() - 2], "Download complete, installing...");
        EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
        // The bundle is replaced as a whole and not merged: a file that only the former one had
        // must be gone.
        EXPECT_FALSE(std::filesystem::exists(bundle() / "Contents" / "MacOS" / "quillfrost-hub"));
        EXPECT_EQ(server.package_authorization(), "Bearer secret");
        EXPECT_EQ(server.package_accept(), "application/octet-stream");
    }
}

// Each slice of the universal hub asks for its own package: an Apple silicon hub never takes
// the Intel one, which would run only under translation, if at all. The hub's own updater, with
// the processor of the other slice in place of this build's.
TEST_F(UpdateCommandsTest, AnAppleSiliconHubInstallsOnlyItsOwnPackage)
{
    // The same package is offered under three platform keys. This build of the updater looks for
    // `darwin-aarch64-app` and then `darwin-aarch64`; an offer for `darwin-x86_64` alone must fail
    // with both names in the message and leave the bundle as it was.
    auto package = make_hub_package("0.2.0");
    struct Case {
        const char* offered_key;
        std::string outcome;
    } const cases[] = {
        { "darwin-x86_64",
            "None of the fallback platforms `[\"darwin-aarch64-app\", \"darwin-aarch64\"]` were found in the response "
            "`platforms` object" },
        { "darwin-aarch64", "installed" },
        { "darwin-aarch64-app", "installed" },
    };
    for (auto const& c : cases) {
        std::filesystem::remove_all(bundle());
        SetUp();
        UpdateServer server({ .package = package, .platform_key = c.offered_key });
        HeadlessDispatch app(settings_for(server));
        auto hub_updater = build_updater(app.handle(), std::nullopt);
        ASSERT_TRUE(hub_updater) << hub_updater.message();
        hub_updater->arch = updater::update_arch(Processor::Arm64);

        // Runs check, download and install in turn and returns the first failure as the outcome.
        // `update` holds an optional inside a result, so two tests are needed: the first for an
        // error, the second for a check that worked and found nothing.
        auto installed = [&]() -> Result<void> {
            auto update = updater::check_for_update(*hub_updater);
            if (!update)
                return update.error();
            if (!*update)
                return make_error("no update");
            auto verified = updater::download_verified_package(**update, {});
            if (!verified)
                return verified.error();
            return updater::install_verified_package(**update, *verified);
        }();
        EXPECT_EQ(installed ? "installed" : installed.message(), c.outcome) << c.offered_key;
        // The request names the plain `darwin-aarch64` in each case, including the one where the
        // feed answers under the `-app` key: that suffix belongs to the lookup in the answer and
        // not to the address.
        EXPECT_EQ(server.feed_path(), "/api/hub/update/darwin-aarch64/0.1.4") << c.offered_key;
        if (installed)
            EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n") << c.offered_key;
        else
            EXPECT_TRUE(bundle_untouched()) << c.offered_key;
    }
}

TEST_F(UpdateCommandsTest, EveryChunkPrintsTheRunningTotal)
{
    // 1,000 signed bytes that are not an archive: the download completes, the installation fails.
    std::string package(1000, '\x5a');
    UpdateServer server({ .package = package, .chunks = { 400, 400, 200 } });
    auto installed = run(config(server), "install_hub_update");
    EXPECT_EQ(installed.exit_code, 1);
    // The lines give running totals and not the size of each piece: 400, then 400 + 400 = 800,
    // then 800 + 200 = 1000. "Download complete" still appears although the install fails, because
    // it marks the end of a transfer whose signature fits. The one extra output line is the error
    // itself.
    std::vector<std::string> const expected
        = { "Downloaded 400 bytes", "Downloaded 800 bytes", "Downloaded 1000 bytes", "Download complete, installing..." };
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

    // The package served differs from the signed one in its last byte, which only the end of
    // the body brings.
    auto altered = package;
    // Flipping one bit keeps the length the same, so the size of the download gives nothing away
    // and only the signature can tell the two packages apart.
    altered.back() ^= 1;
    // The first case has a sound signature from a foreign key, which is told apart from a
    // signature that does not fit the bytes. The altered package is tried with both signature
    // formats, since each covers the bytes in its own way.
    struct Case {
        const char* name;
        std::string package;
        std::string signature;
        std::string expected;
    } const cases[] = {
        { "another key", package, encode_base64(other_key.sign(package)),
            "The signature was created with a different key than the one provided" },
        { "last byte changed, pre-hashed signature", altered, encode_base64(update_key().sign(package)),
            "The signature verification failed" },
        { "last byte changed, legacy signature", altered, encode_base64(update_key().sign(package, SignatureFormat::Legacy)),
            "The signature verification failed" },
    };
    for (auto const& c : cases) {
        UpdateServer server({ .package = c.package, .signature = c.signature });
        auto refused = run(config(server), "install_hub_update");
        EXPECT_EQ(refused.result(), Json(c.expected).dump()) << c.name;
        // The notice right before the error shows that the whole body had arrived when the
        // signature was judged.
        ASSERT_GE(refused.output_lines.size(), 2u) << c.name;
        EXPECT_EQ(refused.output_lines[refused.output_lines.size() - 2], "Download complete, installing...") << c.name;
        EXPECT_TRUE(bundle_untouched()) << c.name;
    }
}

TEST_F(UpdateCommandsTest, ASecondInstallWhileOneRunsIsRefusedAtOnce)
{
    auto package = make_hub_package("0.2.0");
    UpdateServer server({ .package = package });
    // Keeps the first install waiting inside its download, so that the other commands are certain
    // to meet it while it runs. The checks before `count_down` are EXPECT and not ASSERT: leaving
    // the test early would destroy `first`, whose destructor waits for an install that is still
    // held up.
    std::latch release_package(1);
    server.hold_package(&release_package);
    auto settings = settings_for(server);
    HeadlessDispatch app(settings);

    auto first = std::async(std::launch::async, [&] { return app.invoke("install_hub_update", Json::object()); });
    // The first install holds the update from its start: wait until its download is under way.
    while (server.feed_requests() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(app.invoke("install_hub_update", Json::object()), std::string("reject ") + updater::update_in_progress_error);
    // Handles 1 and 2 were never given out in this process. That the answer still names the
    // running update, and not an invalid handle, shows that the hold is checked before the handles
    // are looked up.
    EXPECT_EQ(app.invoke("plugin:updater|install", { { "updateRid", 1 }, { "bytesRid", 2 } }),
        std::string("reject ") + updater::update_in_progress_error);
    release_package.count_down();
    EXPECT_EQ(first.get(), "resolve null");
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    // Once it has finished, the next one may run.
    EXPECT_EQ(app.invoke("install_hub_update", Json::object()), "resolve null");
}

TEST_F(UpdateCommandsTest, PageCommandsCheckDownloadAndInstallThroughHandles)
{
    auto package = make_hub_package("0.2.0");
    // Two pieces that add up for odd sizes too: 1,001 bytes are sent as 500 and 501. The expected
    // `Progress` events below use the same two sums.
    UpdateServer server({ .package = package, .chunks = { package.size() / 2, package.size() - package.size() / 2 } });
    auto settings = settings_for(server);
    HeadlessDispatch app(settings);

    auto checked = app.invoke("plugin:updater|check", { { "headers", { { "X-Page", "1" } } }, { "timeout", 30000 } });
    // An answer is a word, a space and JSON. "resolve " has eight characters, so `substr(8)` is
    // the JSON part; the assertion keeps a rejection from being parsed as if it were an answer.
    ASSERT_EQ(checked.substr(0, 8), "resolve ") << checked;
    auto found = Json::parse(checked.substr(8));
    ASSERT_TRUE(found.is_object()) << checked;
    // The keys are gathered in the order they arrive, so the comparison fixes their order as well
    // as their names.
    std::vector<std::string> keys;
    for (auto const& [key, value] : found.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "rid", "currentVersion", "version", "date", "body", "rawJson" }));
    EXPECT_EQ(found["currentVersion"], "0.1.4");
    EXPECT_EQ(found["version"], "0.2.0");
    EXPECT_EQ(found["date"], "2026-06-17T21:00:00Z");
    EXPECT_EQ(found["body"], "Fixes");
    EXPECT_EQ(found["rawJson"]["version"], "v0.2.0");
    EXPECT_EQ(server.authorization(), "");

    // `onEvent` is the number of the page's channel, and it comes back as the `channel:7` prefix
    // of each event. The answer is a bare handle to the downloaded package, not an object like
    // that of the check, so it goes into `bytesRid` as it is.
    auto downloaded = app.invoke("plugin:updater|download", { { "rid", found["rid"] }, { "onEvent", 7 } });
    ASSERT_EQ(downloaded.substr(0, 8), "resolve ") << downloaded;
    std::vector<std::string> const expected_events = {
        "channel:7 {\"event\":\"Started\",\"data\":{\"contentLength\":null}}",
        "channel:7 {\"event\":\"Progress\",\"data\":{\"chunkLength\":" + std::to_string(package.size() / 2) + "}}",
        "channel:7 {\"event\":\"Progress\",\"data\":{\"chunkLength\":" + std::to_string(package.size() - package.size() / 2)
            + "}}",
        "channel:7 {\"event\":\"Finished\"}",
    };
    EXPECT_EQ(app.events(), expected_events);
    EXPECT_TRUE(bundle_untouched());

    auto installed = app.invoke(
        "plugin:updater|install", { { "updateRid", found["rid"] }, { "bytesRid", Json::parse(downloaded.substr(8)) } });
    EXPECT_EQ(installed, "resolve null");
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    // A package is used once.
    EXPECT_EQ(app.invoke(
                  "plugin:updater|install", { { "updateRid", found["rid"] }, { "bytesRid", Json::parse(downloaded.substr(8)) } }),
        "reject resource id " + downloaded.substr(8) + " is invalid");

    // The update's handle outlives the install: the same `rid` can be downloaded and installed
    // again although the handle of its first package is spent.
    EXPECT_EQ(app.invoke("plugin:updater|download_and_install", { { "rid", found["rid"] } }), "resolve null");
    // Two kinds of failure show in the first word. "refused" means that an argument was absent or
    // of the wrong type, so the command did not run; "reject" carries an error from the command
    // itself, as for the malformed headers.
    EXPECT_EQ(app.invoke("plugin:updater|check", { { "allowDowngrades", "yes" } }),
        "refused invalid args `allowDowngrades` for command `plugin:updater|check`: expected a boolean");
    // Header names are HTTP tokens, and values hold no control character but tab.
    EXPECT_EQ(app.invoke("plugin:updater|check", { { "headers", { { "X Page", "1" } } } }), "reject failed to parse header name");
    EXPECT_EQ(
        app.invoke("plugin:updater|check", { { "headers", { { "X-Page", "a\x01" } } } }), "reject failed to parse header value");
    EXPECT_EQ(app.invoke("plugin:updater|download", { { "onEvent", 1 } }),
        "refused invalid args `rid` for command `plugin:updater|download`: command plugin:updater|download missing required key "
        "rid");
}

TEST_F(UpdateCommandsTest, APlainHttpPackageUrlIsOfferedButNeverFetchedWithTheToken)
{
    LoopbackServer plain(LoopbackServer::Transport::Http);
    std::atomic<int> plain_requests { 0 };
    auto package = make_hub_package("0.2.0");
    plain.routes().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) {
        ++plain_requests;
        response.set_content(package, "application/octet-stream");
    });
    plain.start();
    // The feed itself is served over HTTPS and only the package address in it is plain. The
    // refusal must therefore come from looking at that address, not at the endpoint.
    UpdateServer server({ .package = package, .package_url = plain.url("/package/hub.tar.gz") });

    // The offer is news to the page whatever the package's address: only fetching it sends the token.
    std::string const refusal = R"("The update package URL must use a secure protocol like `https`.")";
    struct Case {
        const char* command;
        int exit_code;
        std::string result;
    } const cases[] = {
        { "check_updates", 0, R"({"available":true,"version":"0.2.0","body":"Fixes"})" },
        { "get_hub_version", 0, R"({"current":"0.1.4","latest":"0.2.0","updateAvailable":true})" },
        { "install_hub_update", 1, refusal },
    };
    for (auto const& c : cases) {
        auto ran = run(config(server), c.command, { { "token", "secret" } });
        EXPECT_EQ(ran.exit_code, c.exit_code) << c.command;
        EXPECT_EQ(ran.result(), c.result) << c.command;
    }
    auto checked = run(config(server), "plugin:updater|check");
    ASSERT_EQ(checked.exit_code, 0) << checked.result();
    auto offer = Json::parse(checked.result());
    EXPECT_EQ(offer["version"], "0.2.0");
    EXPECT_EQ(offer["currentVersion"], "0.1.4");

    // The page's own download commands refuse it the same way, after a check that found it.
    HeadlessDispatch app(settings_for(server));
    // In-process commands are used here because the handle from the check has to survive until the
    // downloads that are refused.
    auto found = Json::parse(app.invoke("plugin:updater|check", Json::object()).substr(8));
    for (auto const* command : { "plugin:updater|download", "plugin:updater|download_and_install" })
        EXPECT_EQ(app.invoke(command, { { "rid", found["rid"] } }), "reject " + Json::parse(refusal).get<std::string>())
            << command;
    EXPECT_EQ(plain_requests, 0);
    EXPECT_TRUE(bundle_untouched());

    // A configuration that allows insecure transport allows it here too.
    auto insecure = config(server);
    insecure["dangerousInsecureTransportProtocol"] = true;
    // The count rises from 0 to exactly 1, so the package came from the plain server named in the
    // feed and not from the HTTPS route that UpdateServer also has. Transport is all that the
    // setting relaxes here; the package still carries the signature made from it.
    EXPECT_EQ(run(insecure, "install_hub_update").result(), "null");
    EXPECT_EQ(plain_requests, 1);
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
}

TEST_F(UpdateCommandsTest, HttpsRequestsAreNeverRedirectedToPlainHttp)
{
    LoopbackServer plain(LoopbackServer::Transport::Http);
    std::atomic<int> plain_requests { 0 };
    plain.routes().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) {
        ++plain_requests;
        response.status = 204;
    });
    plain.start();
    // An HTTPS server that sends each request on to the same path over plain HTTP. It stands in
    // first for the feed and then for the package, because each of the two requests carries the
    // token and has to stop at the redirect on its own.
    LoopbackServer redirecting;
    redirecting.routes().Get(R"(/.*)",
        [&](const httplib::Request& request, httplib::Response& response) { response.set_redirect(plain.url(request.path)); });
    redirecting.start();
    auto package = make_hub_package("0.2.0");
    UpdateServer server({ .package = package, .package_url = redirecting.url("/package/hub.tar.gz") });

    auto feed_redirected = config(server);
    feed_redirected["updaterEndpoints"] = { redirecting.url("/api/hub/update/{{target}}-{{arch}}/{{current_version}}") };
    auto checked = run(feed_redirected, "check_updates", { { "token", "secret" } });
    EXPECT_EQ(checked.exit_code, 1);
    // Finding the text at position 0 makes this a test of the beginning only; the rest of the
    // message, with its address, is left open.
    EXPECT_EQ(checked.result().find(R"("error sending request for url ()"), 0u) << checked.result();

    auto installed = run(config(server), "install_hub_update", { { "token", "secret" } });
    EXPECT_EQ(installed.exit_code, 1);
    EXPECT_EQ(installed.result().find(R"("error sending request for url ()"), 0u) << installed.result();
    EXPECT_TRUE(bundle_untouched());
    EXPECT_EQ(plain_requests, 0);
}

TEST_F(UpdateCommandsTest, PageCommandsKeepOnlyTheLatestUpdateAndPackage)
{
    auto package = make_hub_package("0.2.0");
    UpdateServer server({ .package = package });
    auto settings = settings_for(server);
    HeadlessDispatch app(settings);
    // Reads a handle out of either kind of answer: a check gives an object with a `rid`, a
    // download the bare handle. It uses EXPECT because gtest's ASSERT macros need a function that
    // returns nothing.
    auto handle_of = [](const std::string& answer) {
        EXPECT_EQ(answer.substr(0, 8), "resolve ") << answer;
        auto value = Json::parse(answer.substr(8));
        return value.is_object() ? value["rid"] : value;
    };

    auto first_update = handle_of(app.invoke("plugin:updater|check", Json::object()));
    // A second check takes the place of the first and makes its handle invalid; a second download
    // does the same to the first package. Without this, a page that checks again and again would
    // keep every package it ever downloaded in memory.
    auto latest_update = handle_of(app.invoke("plugin:updater|check", Json::object()));
    EXPECT_EQ(app.invoke("plugin:updater|download", { { "rid", first_update } }),
        "reject resource id " + first_update.dump() + " is invalid");

    auto first_package = handle_of(app.invoke("plugin:updater|download", { { "rid", latest_update } }));
    auto latest_package = handle_of(app.invoke("plugin:updater|download", { { "rid", latest_update } }));
    EXPECT_EQ(app.invoke("plugin:updater|install", { { "updateRid", latest_update }, { "bytesRid", first_package } }),
        "reject resource id " + first_package.dump() + " is invalid");
    EXPECT_TRUE(bundle_untouched());
    EXPECT_EQ(
        app.invoke("plugin:updater|install", { { "updateRid", latest_update }, { "bytesRid", latest_package } }), "resolve null");
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
}

TEST_F(UpdateCommandsTest, APackagePastTheSizeLimitIsRefusedAsSuch)
{
    auto package = make_hub_package("0.2.0");
    UpdateServer server({ .package = package });
    auto settings = settings_for(server);
    // Tries both sides of the limit. One byte less than the package is refused with the limit in
    // the message, and the exact size is accepted, so the limit itself still counts as allowed.
    settings.package_size_limit = package.size() - 1;
    {
        HeadlessDispatch app(settings);
        EXPECT_EQ(app.invoke("install_hub_update", Json::object()),
            "reject error reading response body for url (" + server.package_url() + "): the update package is larger than "
                + std::to_string(package.size() - 1) + " bytes, the most the hub accepts");
        EXPECT_TRUE(bundle_untouched());
    }
    settings.package_size_limit = package.size();
    HeadlessDispatch app(settings);
    EXPECT_EQ(app.invoke("install_hub_update", Json::object()), "resolve null");
}

#if !defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space up front, so a limit on it cannot be set there.
TEST_F(UpdateCommandsTest, RunningOutOfMemoryIsReportedAsSuch)
{
    UpdateServer server({ .package = "x" });
    server.deliver(UpdateServer::PackageDelivery::Endless);
    // The runner gets 768 MiB of address space, 805,306,368 bytes, against a body that does not
    // end, so an allocation is bound to fail on the way. The process must survive that and answer
    // in the usual form; the check for a final line break shows that the answer was written out
    // whole.
    auto ran = run(config(server), "install_hub_update", Json::object(), { .address_space = size_t(768) << 20 });
    EXPECT_EQ(ran.exit_code, 1) << ran.standard_error.substr(0, 2000);
    EXPECT_TRUE(ran.standard_output.ends_with('\n'));
    EXPECT_EQ(ran.result(),
        "\"error reading response body for url (" + server.package_url() + "): not enough memory for the update package\"");
    EXPECT_TRUE(bundle_untouched());
}
#endif

namespace {

// Waits out the 30 seconds of silence after which a request gives up.
class UpdateCommandsSlow : public UpdateCommandsTest { };

}

TEST_F(UpdateCommandsSlow, AStalledTransferEndsTheCommandAndFreesTheUpdate)
{
    auto package = make_hub_package("0.2.0");
    UpdateServer server({ .package = package });
    server.deliver(UpdateServer::PackageDelivery::HalfThenSilence);
    auto settings = settings_for(server);
    HeadlessDispatch app(settings);

    // Meanwhile a feed endpoint that never answers: the next endpoint is asked after the silence.
    LoopbackServer silent;
    // Declared after `silent` so that it is destroyed first and lets the waiting handler go before
    // that server stops.
    ResponseHold silence;
    silent.routes().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) {
        silence.wait();
        response.status = 204;
    });
    silent.start();
    auto two_endpoints = config(server);
    two_endpoints["updaterEndpoints"]
        = { silent.url("/api/hub/update/{{target}}-{{arch}}/{{current_version}}"), server.endpoint() };
    // Runs beside the stalled install so that the two waits of 30 seconds overlap and do not add
    // up to a minute. It is a separate process, so the install that holds the update here does not
    // concern it.
    auto checked = std::async(std::launch::async, [&] { return run(two_endpoints, "check_updates"); });

    EXPECT_EQ(app.invoke("install_hub_update", Json::object()),
        "reject error reading response body for url (" + server.package_url() + "): no data arrived for 30 seconds");
    EXPECT_TRUE(bundle_untouched());
    // The update that stalled no longer holds the one-at-a-time lease.
    server.deliver(UpdateServer::PackageDelivery::Whole);
    EXPECT_EQ(app.invoke("install_hub_update", Json::object()), "resolve null");
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");

    EXPECT_EQ(checked.get().result(), R"({"available":true,"version":"0.2.0","body":"Fixes"})");
}

namespace {

// Takes the JSON quoting off an error message so that tests can compare plain text and paths. The
// last argument makes `parse` return a discarded value where it would otherwise throw; a result
// that is not a JSON string is returned as it stands and shows up in the failed comparison.
std::string error_text(const RunnerRun& output)
{
    auto parsed = Json::parse(output.result(), nullptr, false);
    return parsed.is_string() ? parsed.get<std::string>() : output.result();
}

}

TEST_F(UpdateCommandsTest, InstallingNeedsTheHubToRunFromAnAppBundle)
{
    UpdateServer server({ .package = make_hub_package("0.2.0") });
    // Each executable lies where a real one might but outside a proper bundle. In the third case
    // the path worked out is two levels above `bin`, which is `Deep.app/Contents` and not
    // `Deep.app`, so an `.app` further up does not help.
    struct Case {
        const char* name;
        std::filesystem::path executable;
        std::filesystem::path bundle_path; // what the executable's folder gives
    } const cases[] = {
        { "a plain folder", m_root / "Downloads" / "quillfrost-hub", m_root / "Downloads" },
        { "Contents/MacOS in a folder not named .app", m_root / "Quillfrost" / "Contents" / "MacOS" / "quillfrost-hub",
            m_root / "Quillfrost" },
        { "a folder below Contents/MacOS", m_root / "Deep.app" / "Contents" / "MacOS" / "bin" / "quillfrost-hub",
            m_root / "Deep.app" / "Contents" },
    };
    for (auto const& c : cases) {
        std::filesystem::create_directories(c.executable.parent_path());
        write_file(c.executable, "running binary");
        // Files of the user that replacing the folder would destroy: one next to the executable
        // and one at the top of what would be taken for the bundle.
        write_file(c.executable.parent_path() / "notes.txt", "mine");
        write_file(c.bundle_path / "photo.jpg", "mine too");
        auto settings = config(server);
        settings["executablePath"] = c.executable.string();

        auto installed = run(settings, "install_hub_update");
        EXPECT_EQ(installed.exit_code, 1) << c.name;
        EXPECT_EQ(error_text(installed), "Cannot install the update: " + c.bundle_path.string() + " is not an app bundle")
            << c.name;
        // An empty header means that the package route has not run. The server is shared by the
        // cases, so a download in an earlier one would show here as well.
        EXPECT_EQ(server.package_accept(), "") << c.name << ": the package was downloaded";
        EXPECT_EQ(read_file(c.executable), "running binary") << c.name;
        EXPECT_EQ(read_file(c.executable.parent_path() / "notes.txt"), "mine") << c.name;
        EXPECT_EQ(read_file(c.bundle_path / "photo.jpg"), "mine too") << c.name;

        // Checking keeps working from anywhere.
        EXPECT_EQ(run(settings, "check_updates").result(), R"({"available":true,"version":"0.2.0","body":"Fixes"})") << c.name;
        EXPECT_EQ(run(settings, "get_hub_version").result(), R"({"current":"0.1.4","latest":"0.2.0","updateAvailable":true})")
            << c.name;
    }
}

TEST_F(UpdateCommandsTest, APackageWithoutAnAppBundleLeavesTheHubAsItWas)
{
    // The archive is well formed and signed, so it gets through download and verification; it is
    // turned down only once its content is looked at. Nothing has moved by then, and the listing
    // shows that no working folder stays behind.
    UpdateServer server({ .package = make_tar_gz({ { "Hub.app", TarEntry::Kind::Folder, "", 0755 } }) });
    auto installed = run(config(server), "install_hub_update");
    EXPECT_EQ(installed.exit_code, 1);
    EXPECT_EQ(error_text(installed), "The update package holds no app bundle: `Hub.app` lacks Contents/Info.plist");
    EXPECT_TRUE(bundle_untouched());
    EXPECT_EQ(entries(bundle().parent_path()), std::vector<std::string> { "Quillfrost.app" });
}

TEST_F(UpdateCommandsTest, AnUpdateInstallsWithTheTemporaryFolderOnAnotherVolume)
{
    auto elsewhere = folder_on_another_volume();
    if (!elsewhere)
        GTEST_SKIP() << "no second file system at /dev/shm";
    UpdateServer server({ .package = make_hub_package("0.2.0") });
    // A rename cannot carry the new bundle from /dev/shm to the Applications folder, so this
    // passes only if the update finds another way across. Both folders are listed afterwards,
    // since either could be left with scraps.
    auto installed
        = run(config(server), "install_hub_update", Json::object(), { .environment = { "TMPDIR=" + elsewhere->string() } });
    EXPECT_EQ(installed.exit_code, 0) << installed.result();
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    EXPECT_EQ(entries(bundle().parent_path()), std::vector<std::string> { "Quillfrost.app" });
    EXPECT_EQ(entries(*elsewhere), std::vector<std::string> {});
    std::filesystem::remove_all(*elsewhere);
}

// The system call that moves a bundle fails from its second use on: the new bundle cannot go
// in and the former one cannot go back. strace injects the failure into the real process.
TEST_F(UpdateCommandsTest, AFormerBundleThatCannotGoBackIsKeptAndNamed)
{
    auto probe = run_process({ .program = "strace", .arguments = { "-qq", "-o", "/dev/null", "true" } });
    if (!probe || !probe->succeeded())
        GTEST_SKIP() << "strace cannot trace here";
    auto temporary = m_root / "tmp";
    std::filesystem::create_directories(temporary);
    auto trace = m_root / "renames.log";
    UpdateServer server({ .package = make_hub_package("0.2.0") });
    // With the swap refused, three calls of rename matter. The first takes the former bundle out
    // and works; the second, which would put the new one in, gets EIO, and so does the third,
    // which would put the former one back. The update is left with a backup it can only name.
    auto installed = run(config(server), "install_hub_update", Json::object(),
        { .environment = { "TMPDIR=" + temporary.string() },
            // A file system that refuses to swap the two bundles leaves the update to its two moves.
            .wrapper = { "strace", "-f", "-qq", "-o", trace.string(), "-e", "trace=rename,renameat2", "-e",
                "inject=renameat2:error=EINVAL", "-e", "inject=rename:error=EIO:when=2+" } });

    // The fault hit the moves of the bundle and nothing else.
    size_t injected = 0;
    std::istringstream calls(read_file(trace));
    // The space and the parenthesis around `rename` leave out the renameat2 calls, which carry the
    // same mark. Any other count than two means that the process made more or fewer calls than the
    // test assumes, and the checks below would then judge another situation.
    for (std::string line; std::getline(calls, line);)
        injected += line.find(" rename(") != std::string::npos && line.ends_with("(INJECTED)");
    ASSERT_EQ(injected, 2u) << read_file(trace);

    EXPECT_EQ(installed.exit_code, 1);
    auto message = error_text(installed);
    std::string const kept = "Input/output error; the former app could not be put back and is kept at ";
    ASSERT_EQ(message.substr(0, kept.size()), kept) << message;
    // What follows the fixed text is the path to the kept bundle. It lies one folder deep in the
    // temporary folder, in the update's own backup folder, hence the two steps up.
    std::filesystem::path former = message.substr(kept.size());
    EXPECT_EQ(former.parent_path().parent_path(), temporary);
    EXPECT_EQ(read_file(former / "Contents" / "MacOS" / "quillfrost-hub"), "former binary");
    EXPECT_FALSE(std::filesystem::exists(bundle()));
}

// The administrator's move crosses volumes, which copies and then deletes; a file that cannot
// be deleted stops it half way, with the only whole copy of the former bundle in the backup.
TEST_F(UpdateCommandsTest, AnAdministratorMoveThatStopsHalfWayKeepsTheFormerBundle)
{
    auto elsewhere = folder_on_another_volume();
    if (!elsewhere)
        GTEST_SKIP() << "no second file system at /dev/shm";
    auto applications = bundle().parent_path();
    // The immutable flag stops even root from deleting this file, so the move can copy the bundle
    // but not finish removing it. The same flag on the Applications folder blocks the ordinary way
    // first and brings the administrator's command into play.
    auto locked = bundle() / "Contents" / "Resources" / "locked";
    std::filesystem::create_directories(locked.parent_path());
    write_file(locked, "cannot be deleted");
    if (!set_inode_flag(locked, "+i") || !set_inode_flag(applications, "+i"))
        GTEST_SKIP() << "chattr +i is not supported on this file system";

    UpdateServer server({ .package = make_hub_package("0.2.0") });
    // The osascript stand-in lifts the lock on the Applications folder while the command runs,
    // as an administrator's rights would.
    auto installed = run(config(server), "install_hub_update", Json::object(),
        { .environment = { "TMPDIR=" + elsewhere->string(), "QUILLFROST_OSASCRIPT_UNLOCK=" + applications.string() } });
    // Both flags must come off before the fixture deletes its folder, which would otherwise fail
    // on them. They are cleared before the first check, so a failed expectation cannot skip it.
    set_inode_flag(applications, "-i");
    set_inode_flag(locked, "-i");

    EXPECT_EQ(installed.exit_code, 1);
    auto message = error_text(installed);
    std::string const kept = "Failed to move the new app into place; the former app could not be put back and is kept at ";
    EXPECT_EQ(message.substr(0, kept.size()), kept) << message;
    // A condition in place of an ASSERT, so that the folder on the other volume, which the fixture
    // does not own, is removed even when the message is wrong.
    if (message.starts_with(kept)) {
        std::filesystem::path former = message.substr(kept.size());
        EXPECT_EQ(former.parent_path().parent_path(), *elsewhere);
        EXPECT_EQ(read_file(former / "Contents" / "MacOS" / "quillfrost-hub"), "former binary");
        EXPECT_EQ(read_file(former / "Contents" / "Resources" / "locked"), "cannot be deleted");
    }
    std::filesystem::remove_all(*elsewhere);
}

// As an ordinary user, a folder without write permission keeps its entries from being
// deleted; the former bundle still goes once the new one is in place.
TEST_F(UpdateCommandsTest, AnOrdinaryUserLeavesNoFormerBundleBehind)
{
    if (auto why = unprivileged_user_unavailable())
        GTEST_SKIP() << *why;
    UpdateServer server({ .package = make_hub_package("0.2.0") });
    auto temporary = m_root / "tmp";
    std::filesystem::create_directories(temporary);
    auto read_only = bundle() / "Contents" / "Resources" / "read-only";
    std::filesystem::create_directories(read_only);
    write_file(read_only / "file", "x");
    // The runner is started as user 65534, who may not be able to read the shared certificate file
    // or enter the test's folder. A readable copy and mode 0755 on `m_root` see to both.
    auto ca_file = m_root / "ca.pem";
    std::filesystem::copy_file(test_certificates().ca_file, ca_file);
    std::filesystem::permissions(ca_file, std::filesystem::perms(0644));
    std::filesystem::permissions(m_root.path(), std::filesystem::perms(0755));
    for (auto const& path : { temporary, bundle().parent_path() }) {
        auto owned = run_process({ .program = "chown", .arguments = { "-R", "65534:65534", path.string() } });
        ASSERT_TRUE(owned && owned->succeeded());
    }
    // Root ignores permission bits, so the read-only folder is an obstacle only for the user the
    // runner is started as. That user owns it and can therefore give itself the right to write,
    // which deleting the former bundle takes.
    std::filesystem::permissions(read_only, std::filesystem::perms(0555));

    auto settings = config(server);
    settings["caFile"] = ca_file.string();
    auto installed = run(settings, "install_hub_update", Json::object(),
        { .environment = { "TMPDIR=" + temporary.string() },
            .wrapper = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" } });
    EXPECT_EQ(installed.exit_code, 0) << installed.result();
    EXPECT_EQ(read_file(bundle() / "Contents" / "MacOS" / "hub"), "#!/bin/sh\necho hub 0.2.0\n");
    EXPECT_EQ(entries(bundle().parent_path()), std::vector<std::string> { "Quillfrost.app" });
    EXPECT_EQ(entries(temporary), std::vector<std::string> {});
}

TEST_F(UpdateCommandsTest, AFullDiskFailsTheUpdateAndKeepsTheFormerHub)
{
    auto volume = m_root / "volume";
    if (auto why = small_volume_unavailable(volume))
        GTEST_SKIP() << *why;
    // Unpacked, the package is four times the volume; packed, it is a few kilobytes.
    auto package = make_tar_gz({
        { "Hub.app", TarEntry::Kind::Folder, "", 0755 },
        { "Hub.app/Contents", TarEntry::Kind::Folder, "", 0755 },
        { "Hub.app/Contents/Info.plist", TarEntry::Kind::File, "new plist", 0644 },
        { "Hub.app/Contents/MacOS", TarEntry::Kind::Folder, "", 0755 },
        { "Hub.app/Contents/MacOS/quillfrost-hub", TarEntry::Kind::File, std::string(4 << 20, '\0'), 0755 },
    });
    UpdateServer server({ .package = package });
    // `seed` is what the small volume holds when the run begins, and `after` receives what is on
    // it at the end, so the checks read that copy. It includes a `tmp` folder for the case that
    // puts TMPDIR on the volume itself.
    auto seed = m_root / "seed";
    write_former_bundle(seed / "Quillfrost.app");
    std::filesystem::create_directories(seed / "tmp");
    std::filesystem::create_directories(m_root / "tmp");
    auto settings = config(server);
    settings["executablePath"] = (volume / "Quillfrost.app" / "Contents" / "MacOS" / "quillfrost-hub").string();

    // The first case has room enough in its temporary folder and still fails for lack of space. So
    // with TMPDIR on another volume the package is unpacked on the hub's own volume, and both
    // cases must clean up there.
    struct Case {
        const char* name;
        std::filesystem::path temporary;
    } const cases[] = {
        { "temporary folder on another volume", m_root / "tmp" },
        { "temporary folder on the hub's volume", volume / "tmp" },
    };
    for (auto const& c : cases) {
        auto after = m_root / "after" / c.name;
        auto installed = run(settings, "install_hub_update", Json::object(),
            on_small_volume(volume, seed, after, "1m", { "TMPDIR=" + c.temporary.string() }));
        EXPECT_EQ(installed.exit_code, 1) << c.name;
        EXPECT_EQ(
            error_text(installed), "Cannot unpack `Hub.app/Contents/MacOS/quillfrost-hub`: Write failed: No space left on device")
            << c.name;
        EXPECT_TRUE(former_bundle_intact(after / "Quillfrost.app")) << c.name;
        EXPECT_EQ(entries(after), (std::vector<std::string> { "Quillfrost.app", "tmp" })) << c.name;
        EXPECT_EQ(entries(after / "tmp"), std::vector<std::string> {}) << c.name;
        EXPECT_EQ(entries(m_root / "tmp"), std::vector<std::string> {}) << c.name;
    }
}

// The update killed as it moves a bundle, at the first such call and at the second: the hub's
// path holds a whole hub either way, the former or the new.
TEST_F(UpdateCommandsTest, AnUpdateKilledWhileItMovesTheBundleLeavesAWholeHub)
{
    if (!strace_can_trace())
        GTEST_SKIP() << "strace cannot trace here";
    auto first = m_root / "probe" / "first";
    auto second = m_root / "probe" / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    // Only a swap in a single step leaves no moment without a hub at the path. Where the system
    // cannot do it, the update falls back on two moves and the promise tested here does not hold.
    if (!exchange_paths(first, second))
        GTEST_SKIP() << "this build or file system cannot swap two folders in one step";
    std::filesystem::remove_all(bundle());
    auto temporary = m_root / "tmp";
    std::filesystem::create_directories(temporary);
    UpdateServer server({ .package = make_hub_package("0.2.0") });
    // strace kills the process at the first and then at the second call of the rename family. If
    // an update makes just one such call it simply finishes in the second round, which the check
    // accepts as well.
    for (auto const* when : { "1", "2" }) {
        std::filesystem::remove_all(bundle());
        write_former_bundle(bundle());
        auto killed = run(config(server), "install_hub_update", Json::object(),
            { .environment = { "TMPDIR=" + temporary.string() },
                .wrapper = { "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                    std::string("inject=rename,renameat,renameat2:signal=SIGKILL:when=") + when } });
        // The new hub counts only with both its program and its Info.plist, so a bundle that
        // arrived in part fits neither side of the expectation.
        bool updated = read_file(bundle() / "Contents" / "MacOS" / "hub") == "#!/bin/sh\necho hub 0.2.0\n"
            && std::filesystem::exists(bundle() / "Contents" / "Info.plist");
        EXPECT_TRUE(former_bundle_intact(bundle()) || updated)
            << "killed at call " << when << ": " << ::testing::PrintToString(entries(bundle().parent_path()));
    }
}

// What killed updates left, planted: folders of a process that has ended and of one that
// runs (this test's own), in the temporary folder and beside the bundle. While the hub is
// incomplete and no folder holds a whole former one to put back, everything is kept.
TEST_F(UpdateCommandsTest, TheNextUpdateRemovesWhatKilledUpdatesLeftWhileTheHubIsComplete)
{
    // The shell prints its own process number and has ended by the time the answer is read, which
    // gives a number that was real but no longer belongs to a running update. This test's own
    // number plays the update that still runs.
    auto ended = run_process({ .program = "sh", .arguments = { "-c", "echo $$" } });
    ASSERT_TRUE(ended && ended->succeeded());
    auto const dead = trim_white_space(ended->standard_output);
    auto const live = std::to_string(::getpid());
    auto temporary = m_root / "tmp";
    auto applications = bundle().parent_path();
    auto const in_temporary = updater::update_folder_prefix_in_temporary(bundle());
    UpdateServer server({ .package = make_hub_package("0.2.0") });

    struct Case {
        const char* name;
        bool complete; // the hub, and the former bundles the folders hold
    } const cases[] = { { "a complete hub", true }, { "a hub and former bundles without their Info.plist", false } };
    for (auto const& c : cases) {
        std::filesystem::remove_all(temporary);
        std::filesystem::remove_all(applications);
        write_former_bundle(bundle());
        if (!c.complete)
            std::filesystem::remove(bundle() / "Contents" / "Info.plist");
        // The names follow the update's own pattern: a prefix, the process number, `-backup` for
        // some, and a random ending. The number tells the next update whether the owner is still
        // alive, so folders planted under another pattern would prove nothing.
        std::vector<std::filesystem::path> const of_ended = {
            temporary / (in_temporary + dead + "-a1B2c3"),
            temporary / (in_temporary + dead + "-backup-d4E5f6"),
            applications / (".Quillfrost.app.update-" + dead + "-backup-g7H8i9"),
        };
        std::vector<std::filesystem::path> const of_running = {
            temporary / (in_temporary + live + "-j1K2l3"),
            applications / (".Quillfrost.app.update-" + live + "-m4N5o6"),
        };
        for (auto const& planted : { of_ended, of_running }) {
            for (auto const& folder : planted)
                write_former_bundle(folder / "current_app");
        }
        // Only the folders of the ended process lose their Info.plist. Those of the running one
        // keep whole bundles, and these must not be taken as something to put back, because they
        // belong to an update still at work.
        for (auto const& folder : of_ended) {
            if (!c.complete)
                std::filesystem::remove(folder / "current_app" / "Contents" / "Info.plist");
        }

        auto installed
            = run(config(server), "install_hub_update", Json::object(), { .environment = { "TMPDIR=" + temporary.string() } });
        EXPECT_EQ(installed.exit_code, 0) << c.name << ": " << installed.result();
        // The expectation turns with the case: with a complete hub the leftovers go, with an
        // incomplete one each stays. The install itself succeeds either way.
        for (auto const& folder : of_ended)
            EXPECT_EQ(std::filesystem::exists(folder), !c.complete) << c.name << ": " << folder;
        for (auto const& folder : of_running)
            EXPECT_TRUE(former_bundle_intact(folder / "current_app")) << c.name << ": " << folder;
    }
}

namespace {

std::string const move_advice = "Move Quillfrost to the Applications folder, open it from there, and update again.";

// A folder seen read-only by the runner alone: a private mount namespace in which the folder is
// bound over itself and made read-only, as a disk image's volume is on the Mac. Nothing when
// the machine cannot make one (no root, no unshare), with the reason.
std::optional<std::string> private_mounts_unavailable()
{
    // Mounts something inside the new namespace, since being allowed to create the namespace does
    // not yet mean being allowed to mount there. Private propagation keeps the mount from the rest
    // of the machine, and it vanishes with the process.
    auto probe = run_process({ .program = "unshare",
        .arguments = { "-m", "--propagation", "private", "sh", "-c", "mount -t tmpfs none /mnt" },
        .streams = ChildStreams::Capture });
    if (!probe)
        return "unshare cannot start: " + probe.message();
    if (!probe->succeeded())
        return "no private mount namespace here: " + trim_white_space(probe->standard_error);
    return std::nullopt;
}

std::vector<std::string> read_only_mount_of(const std::filesystem::path& folder)
{
    // After `sh -c` and the script, the next argument becomes `$0`, here the folder, and whatever
    // the caller appends becomes `$@`, the command to start. The folder is first bound over itself
    // because only a mount point can be made read-only, and `exec` puts the command in the shell's
    // place, so its exit code is the one reported.
    return { "unshare", "-m", "--propagation", "private", "sh", "-c",
        R"(mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@")", folder.string() };
}

}

// A hub opened from its disk image, or from the read-only copy macOS translocates a downloaded
// app to, cannot replace its bundle there. It says so, and what to do, before it asks anything
// of the update server; checking for an update still answers there.
TEST_F(UpdateCommandsTest, AHubOnAReadOnlyVolumeSaysSoBeforeAnyRequest)
{
    if (auto why = private_mounts_unavailable())
        GTEST_SKIP() << *why;
    UpdateServer server({ .package = make_hub_package("0.2.0") });
    auto volume = m_root / "Volumes" / "Quillfrost";
    auto bundle = volume / "Quillfrost.app";
    write_former_bundle(bundle);
    auto settings = config(server);
    settings["executablePath"] = (bundle / "Contents" / "MacOS" / "quillfrost-hub").string();
    RunnerOptions const on_read_only_volume { .wrapper = read_only_mount_of(volume) };

    // The mount is what the runner meets: nothing can be written there.
    std::vector<std::string> touch(on_read_only_volume.wrapper.begin() + 1, on_read_only_volume.wrapper.end());
    touch.insert(touch.end(), { "touch", (volume / "probe").string() });
    auto written = run_process({ .program = "unshare", .arguments = touch, .streams = ChildStreams::Capture });
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->succeeded());
    EXPECT_NE(written->standard_error.find("Read-only file system"), std::string::npos) << written->standard_error;

    auto installed = run(settings, "install_hub_update", Json::object(), on_read_only_volume);
    EXPECT_EQ(installed.exit_code, 1);
    EXPECT_EQ(error_text(installed),
        "Quillfrost cannot update itself on the read-only volume that holds " + bundle.string() + ". " + move_advice);
    // Not even the feed is asked, so the user gets the advice at once and without a network. The
    // checks below show that the feed can be reached from the same volume.
    EXPECT_EQ(server.feed_requests(), 0);
    EXPECT_EQ(server.package_requests(), 0);
    EXPECT_TRUE(former_bundle_intact(bundle));
    EXPECT_EQ(entries(volume), std::vector<std::string> { "Quillfrost.app" });

    EXPECT_EQ(run(settings, "check_updates", Json::object(), on_read_only_volume).result(),
        R"({"available":true,"version":"0.2.0","body":"Fixes"})");
    EXPECT_EQ(run(settings, "get_hub_version", Json::object(), on_read_only_volume).result(),
        R"({"current":"0.1.4","latest":"0.2.0","updateAvailable":true})");
}

TEST_F(UpdateCommandsTest, AHubInATranslocatedCopySaysSoBeforeAnyRequest)
{
    UpdateServer server({ .package = make_hub_package("0.2.0") });
    // Where macOS puts the copy: writable here, so that only the path can tell.
    auto bundle = m_root / "private" / "var" / "folders" / "q1" / "x7r_k2" / "T" / "AppTranslocation"
        / "2F6C1E8A-93B4-4D0C-A1E5-7B9D3C2F4A60" / "d" / "Quillfrost.app";
    write_former_bundle(bundle);
    auto executable = bundle / "Contents" / "MacOS" / "quillfrost-hub";
    auto settings = config(server);
    settings["executablePath"] = executable.string();
    std::string const refusal = "Quillfrost cannot update itself from the read-only copy macOS made when it was opened where it "
                                "was downloaded. "
        + move_advice;

    auto installed = run(settings, "install_hub_update");
    EXPECT_EQ(installed.exit_code, 1);
    EXPECT_EQ(error_text(installed), refusal);
    EXPECT_EQ(server.feed_requests(), 0);
    EXPECT_EQ(server.package_requests(), 0);
    EXPECT_TRUE(former_bundle_intact(bundle));
    EXPECT_EQ(entries(bundle.parent_path()), std::vector<std::string> { "Quillfrost.app" });
    EXPECT_EQ(run(settings, "check_updates").result(), R"({"available":true,"version":"0.2.0","body":"Fixes"})");
    EXPECT_EQ(run(settings, "get_hub_version").result(), R"({"current":"0.1.4","latest":"0.2.0","updateAvailable":true})");

    // The page's own updater commands: it may check and download, but installing is refused
    // before the package is asked for.
    auto page_settings = settings_for(server);
    page_settings.executable_path = executable;
    HeadlessDispatch app(page_settings);
    auto checked = app.invoke("plugin:updater|check", Json::object());
    ASSERT_EQ(checked.substr(0, 8), "resolve ") << checked;
    auto rid = Json::parse(checked.substr(8))["rid"];
    // The combined command must refuse before its download, as the count of 0 shows. The separate
    // `download` is then allowed, and the refusal comes at `install`, the step that would touch
    // the bundle.
    EXPECT_EQ(app.invoke("plugin:updater|download_and_install", { { "rid", rid } }), "reject " + refusal);
    EXPECT_EQ(server.package_requests(), 0);
    auto downloaded = app.invoke("plugin:updater|download", { { "rid", rid } });
    ASSERT_EQ(downloaded.substr(0, 8), "resolve ") << downloaded;
    EXPECT_EQ(app.invoke("plugin:updater|install", { { "updateRid", rid }, { "bytesRid", Json::parse(downloaded.substr(8)) } }),
        "reject " + refusal);
    EXPECT_TRUE(former_bundle_intact(bundle));
}

// A signed package may record folders that their owner could not enter. An ordinary user (who
// owns the bundle's folder) updates the hub from such a package and is left with a hub that
// user can start, and update again.
TEST_F(UpdateCommandsTest, AnUpdateLeavesEveryFolderOfTheBundleToItsOwner)
{
    if (auto why = unprivileged_user_unavailable())
        GTEST_SKIP() << *why;
    struct Case {
        const char* name;
        int top;
        int contents;
        int programs;
    } const cases[] = {
        { "the top folder recorded 0644", 0644, 0755, 0755 },
        { "Contents recorded 0444 and Contents/MacOS 0000", 0755, 0444, 0000 },
        { "every folder recorded 0000", 0000, 0000, 0000 },
    };
    auto temporary = m_root / "tmp";
    auto ca_file = m_root / "ca.pem";
    std::filesystem::copy_file(test_certificates().ca_file, ca_file);
    std::filesystem::permissions(ca_file, std::filesystem::perms(0644));
    std::filesystem::permissions(m_root.path(), std::filesystem::perms(0755));
    // Used for each run of the runner below, so the first update and the one after it act under
    // the same ordinary user. Dropping the extra groups keeps rights of root's groups from
    // helping.
    RunnerOptions const as_user { .environment = { "TMPDIR=" + temporary.string() },
        .wrapper = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" } };

    for (auto const& c : cases) {
        std::filesystem::remove_all(bundle().parent_path());
        std::filesystem::remove_all(temporary);
        std::filesystem::create_directories(temporary);
        write_former_bundle(bundle());
        for (auto const& path : { temporary, bundle().parent_path() }) {
            auto owned = run_process({ .program = "chown", .arguments = { "-R", "65534:65534", path.string() } });
            ASSERT_TRUE(owned && owned->succeeded());
        }
        UpdateServer server({ .package = make_tar_gz({
                                  { "Hub.app", TarEntry::Kind::Folder, "", c.top },
                                  { "Hub.app/Contents", TarEntry::Kind::Folder, "", c.contents },
                                  { "Hub.app/Contents/Info.plist", TarEntry::Kind::File, "<plist>0.2.0</plist>", 0644 },
                                  { "Hub.app/Contents/MacOS", TarEntry::Kind::Folder, "", c.programs },
                                  { "Hub.app/Contents/MacOS/hub", TarEntry::Kind::File, "#!/bin/sh\necho hub 0.2.0\n", 0755 },
                              }) });
        auto settings = config(server);
        settings["caFile"] = ca_file.string();

        auto installed = run(settings, "install_hub_update", Json::object(), as_user);
        EXPECT_EQ(installed.result(), "null") << c.name;
        // Each folder keeps what the archive gives the others, and its owner may do everything.
        struct Folder {
            std::filesystem::path path;
            int recorded;
        } const folders[]
            = { { bundle(), c.top }, { bundle() / "Contents", c.contents }, { bundle() / "Contents" / "MacOS", c.programs } };
        for (auto const& folder : folders) {
            struct stat status;
            ASSERT_EQ(::stat(folder.path.c_str(), &status), 0) << c.name << ": " << folder.path;
            // The recorded mode plus full rights for the owner: 0644 and 0444 both become 0744,
            // 0000 becomes 0700 and 0755 stays as it is. The mask 07777 takes in the set-id and
            // sticky bits, so an extra one would be noticed too.
            EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(folder.recorded | 0700)) << c.name << ": " << folder.path;
        }

        // The user starts the new hub, and updates it again.
        auto started = run_process({ .program = "setpriv",
            .arguments
            = { "--reuid=65534", "--regid=65534", "--clear-groups", (bundle() / "Contents" / "MacOS" / "hub").string() },
            .streams = ChildStreams::Capture });
        ASSERT_TRUE(started) << c.name;
        EXPECT_EQ(started->standard_output, "hub 0.2.0\n") << c.name << ": " << started->standard_error;
        // The second update has to move away and delete the bundle the first one installed, as the
        // same user. That works only if each of its folders was left open to its owner.
        EXPECT_EQ(run(settings, "install_hub_update", Json::object(), as_user).result(), "null") << c.name;
        EXPECT_EQ(entries(bundle().parent_path()), std::vector<std::string> { "Quillfrost.app" }) << c.name;
        EXPECT_EQ(entries(temporary), std::vector<std::string> {}) << c.name;
    }
}

namespace {

// Every entry of a tree by its path inside it: a file's mode and bytes, a folder's mode, a
// link's target. Two trees that give the same map are the same to anyone who uses them.
std::map<std::string, std::string> tree_of(const std::filesystem::path& root)
{
    // `lstat` describes a link itself and not what it points to, and the iterator does not follow
    // linked folders. The map sorts by path, so the order in which the file system lists entries
    // does not matter. Modes are written in decimal, 493 for 0755, and the root's own mode is not
    // included.
    std::map<std::string, std::string> tree;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat status;
        ::lstat(entry.path().c_str(), &status);
        auto mode = std::to_string(status.st_mode & 07777) + " ";
        auto& described = tree[entry.path().lexically_relative(root).string()];
        if (S_ISLNK(status.st_mode))
            described = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (S_ISDIR(status.st_mode))
            described = mode + "folder";
        else
            described = mode + "file " + read_file(entry.path());
    }
    return tree;
}

}

// The running hub's own bundle decides: one that satisfies the maker's publisher requirement
// takes only a new bundle that does too, checked where it was unpacked before anything moves;
// one that does not (a development build, an ad hoc or another team's build) updates as before.
// The stand-in codesign reads the seals testbed/make-stand-in-app writes.
TEST_F(UpdateCommandsTest, AHubSignedByTheMakerTakesOnlyABundleSignedByTheMaker)
{
    std::string const team = shipped_build_settings().team_id;
    std::string const not_signed = "The downloaded app is not signed by Quillfrost: ";
    std::string const unsatisfied = "test-requirement: code failed to satisfy specified code requirement(s)";
    // Four cases have a hub signed by the maker and three do not. `refusal` is set exactly where
    // the first kind meets a package from anyone else; in the other group even an unsigned package
    // installs.
    struct Case {
        const char* name;
        std::string hub;
        std::string package;
        std::optional<std::string> refusal; // what follows the not-signed text
    } const cases[] = {
        { "signed hub, package signed by the maker", team, team, std::nullopt },
        { "signed hub, package signed by another team", team, "Z9Y8X7W6V5", unsatisfied },
        { "signed hub, ad hoc package", team, "adhoc", unsatisfied },
        { "signed hub, unsigned package", team, "unsigned", "code object is not signed at all\nIn architecture: x86_64" },
        { "ad hoc hub, unsigned package", "adhoc", "unsigned", std::nullopt },
        { "unsigned hub, package signed by another team", "unsigned", "Z9Y8X7W6V5", std::nullopt },
        { "hub signed by another team, unsigned package", "Z9Y8X7W6V5", "unsigned", std::nullopt },
    };
    auto applications = bundle().parent_path();
    auto temporary = m_root / "tmp";
    for (auto const& c : cases) {
        std::filesystem::remove_all(applications);
        std::filesystem::remove_all(temporary);
        std::filesystem::remove_all(m_root / "package");
        std::filesystem::create_directories(temporary);
        make_stand_in_bundle({ .name = "Quillfrost", .version = "0.1.4", .team = c.hub, .quarantine = false }, applications);
        make_stand_in_bundle(
            { .name = "Quillfrost", .version = "0.2.0", .team = c.package, .quarantine = false }, m_root / "package");
        UpdateServer server({ .package = make_package_of(m_root / "package" / "Quillfrost.app") });
        // Made anew for each case, so that its list of calls covers a single run.
        StandInTools tools;
        auto settings = config(server);
        settings["toolsPath"] = tools.path().string();
        settings["executablePath"] = (bundle() / "Contents" / "MacOS" / "Quillfrost").string();
        auto before = tree_of(bundle());

        auto installed
            = run(settings, "install_hub_update", Json::object(), { .environment = { "TMPDIR=" + temporary.string() } });

        // The last argument of each codesign call is the bundle it was asked about, so the list
        // gives the bundles in the order they were checked.
        std::vector<std::filesystem::path> checked;
        for (auto const& call : tools.calls()) {
            if (call.front() == "codesign")
                checked.emplace_back(call.back());
        }
        ASSERT_FALSE(checked.empty()) << c.name;
        EXPECT_EQ(checked.front(), bundle()) << c.name << ": the running hub's own bundle is asked first";
        bool hub_signed = c.hub == team;
        // A hub that fails the requirement itself leads to one check only: the new bundle is then
        // not asked about at all. A hub that passes leads to exactly two.
        ASSERT_EQ(checked.size(), hub_signed ? 2u : 1u) << c.name;
        if (hub_signed) {
            EXPECT_EQ(checked.back().parent_path(), temporary) << c.name << ": the unpacked bundle is asked where it lies";
        }
        if (c.refusal) {
            EXPECT_EQ(installed.exit_code, 1) << c.name;
            auto message = error_text(installed);
            // The beginning and the end are fixed and what stands between them is left open,
            // because codesign's report may also name the bundle's changing path.
            EXPECT_TRUE(message.starts_with(not_signed) && message.ends_with(*c.refusal)) << c.name << ": " << message;
            // Compared inside EXPECT_TRUE, so a mismatch prints the case's name and not the bytes
            // of every file in both trees.
            EXPECT_TRUE(tree_of(bundle()) == before) << c.name << ": the hub was changed";
        } else {
            EXPECT_EQ(installed.result(), "null") << c.name;
            EXPECT_EQ(stand_in_version(bundle()), "0.2.0") << c.name;
        }
        EXPECT_EQ(entries(applications), std::vector<std::string> { "Quillfrost.app" }) << c.name;
        EXPECT_EQ(entries(temporary), std::vector<std::string> {}) << c.name;
    }
}
