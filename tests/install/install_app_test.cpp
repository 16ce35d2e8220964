#include "commands/commands.hpp"
#include "shell/headless/headless_hub.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_key.hpp"
#include "support/stand_in_tools.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// One request as the download route saw it. The optional headers keep a header that was not sent
// apart from one sent with an empty value.
struct SeenRequest {
    std::string host, path;
    bool signature { false };
    std::optional<std::string> authorization, cookie;
};

// What one call of run produced. payloads and events hold the same events in the same order, once
// as the exact text and once parsed, so a test can check key order and number format on the text
// and single fields on the JSON.
struct Outcome {
    std::optional<std::string> error; // absent on success
    std::vector<std::string> payloads;
    std::vector<Json> events;
    std::string standard_error;
    std::vector<std::string> long_work_begun;
    size_t long_work_held_after { 0 };

    // Needs at least one event, since back() on an empty vector is undefined.
    const Json& last_event() const { return events.back(); }
};

// Finds the install folders that this process has left in the system's temporary folder. Folders
// of other test processes running at the same time are passed over.
std::vector<std::filesystem::path> leftover_working_folders()
{
    std::vector<std::filesystem::path> found;
    // The dashes on both sides make the id match as a whole: id 12 gives "-12-", which is not
    // found in a name holding "-123-".
    auto const ours = "-" + std::to_string(getpid()) + "-";
    for (auto const& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        auto name = entry.path().filename().string();
        if (name.starts_with("quillfrost-install-") && name.find(ours) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

// gtest builds a new fixture for each test, so the request log, the tools and the Applications
// folder start fresh there, but they carry over between several runs inside one test.
class InstallApp : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Initialised from folder, so it has to stay declared after it.
    std::filesystem::path const applications = folder / "Applications";
    StandInTools tools;
    MinisignKey key;
    LoopbackServer server;
    // The default image_handler reads these bytes when a request comes in, so assigning new ones
    // is enough to serve them. The default signature does not follow such a change.
    std::string image;
    Handler image_handler;
    Handler signature_handler;
    // Guards seen, which is appended to while a request is served and read by the test.
    std::mutex mutex;
    std::vector<SeenRequest> seen;
    std::optional<uint64_t> image_size_limit; // the shipped limit when absent
    // Events of the current run so far. Some handlers poll it to hold back the next piece of the
    // body until the event for the piece before has arrived.
    std::atomic<size_t> events_sent { 0 };
    // Points to the shell of the run in progress and is null between runs, so the route can ask
    // how much long work is held at that moment.
    std::atomic<shell::HeadlessShell*> current_shell { nullptr };
    // Overwritten at each request, so after a run it tells what was held at the last one.
    std::atomic<size_t> long_work_held_while_serving { 0 };

    void SetUp() override
    {
        std::filesystem::create_directory(applications);
        make_stand_in_image({ .version = "3.1.4" }, folder / "Corvane.dmg");
        image = read_file(folder / "Corvane.dmg");
        image_handler = [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(image, "application/x-apple-diskimage");
        };
        // The signature is computed once, here, and captured by value. It covers the image as it
        // is now, so a test that wants another image installed has to replace this handler too.
        signature_handler = [this, signature = key.sign(image)](const httplib::Request&, httplib::Response& response) {
            response.set_content(signature, "text/plain");
        };
        // The slug may be any text without a slash, which lets a test check which one was asked
        // for. Image and signature share the path and differ only in the format query parameter.
        server.routes().Get(R"(/download/([^/]+)/mac)", [this](const httplib::Request& request, httplib::Response& response) {
            bool signature = request.get_param_value("format") == "signature";
            if (auto* shell = current_shell.load())
                long_work_held_while_serving = shell->long_work_held();
            {
                // The lock ends with this block, before the handler is called, so a slow handler
                // does not keep requests() waiting.
                std::lock_guard lock(mutex);
                // get_header_value gives an empty string for a header that is not there, so
                // has_header is asked first to tell the two apart.
                auto header = [&](const char* name) -> std::optional<std::string> {
                    if (!request.has_header(name))
                        return std::nullopt;
                    return request.get_header_value(name);
                };
                seen.push_back(
                    { request.get_header_value("Host"), request.path, signature, header("Authorization"), header("Cookie") });
            }
            (signature ? signature_handler : image_handler)(request, response);
        });
        // Started last, once the route and both handlers are in place, so no request can meet an
        // empty handler.
        server.start();
    }

    // Performs one install with the fixture's current handlers and image and gathers what can be
    // observed of it. An empty origin stands for the loopback server; any other replaces it for
    // both channels. remote_url decides the channel, as the QA test shows. On success the result
    // must be JSON null, and on failure its message becomes outcome.error.
    Outcome run(const std::string& app_id, std::optional<std::string> token = std::nullopt,
        std::optional<std::string> cf_access_token = std::nullopt, const std::string& remote_url = "https://quillfrost.pro/hub",
        std::string origin = "")
    {
        auto settings = shipped_build_settings();
        // Both channels lead to the same server, so the request arrives there whichever one
        // remote_url selects, and the slug in its path tells them apart.
        settings.downloads_origin = origin.empty() ? server.url("") : origin;
        settings.qa_downloads_origin = origin.empty() ? server.url("") : origin;
        // Replaces the shipped key by the one SetUp signed with; without this the default
        // signature would not verify.
        settings.installer_public_key = key.public_key();
        settings.ca_file = test_certificates().ca_file;
        settings.applications_dir = applications;
        settings.tools_path = tools.path();
        if (image_size_limit)
            settings.image_size_limit = *image_size_limit;
        auto configuration = build_configuration(settings);
        EXPECT_TRUE(configuration) << configuration.message();

        Outcome outcome;
        // Reset before each install, because the handlers compare the count with the pieces of the
        // body they are sending now.
        events_sent = 0;
        std::mutex events_mutex;
        shell::HeadlessHub hub(std::move(*configuration),
            { .remote_url = remote_url, .shell = { .event_sink = [&](const std::string& event, const std::string& payload) {
                 std::lock_guard lock(events_mutex);
                 EXPECT_EQ(event, "install-progress");
                 outcome.payloads.push_back(payload);
                 outcome.events.push_back(Json::parse(payload));
                 // Raised only after the event is stored, so a handler that sees the new count
                 // knows the event has arrived.
                 ++events_sent;
             } } });
        ::testing::internal::CaptureStderr();
        // The shell belongs to hub, which is destroyed when run returns. The pointer is therefore
        // set after hub is built and cleared as soon as install_app is done.
        current_shell = &hub.shell();
        auto result = install_app(hub.app(), app_id, token, cf_access_token);
        current_shell = nullptr;
        // Ends the capture begun before the install. gtest allows one capture of a stream at a
        // time, so the next run depends on this call.
        outcome.standard_error = ::testing::internal::GetCapturedStderr();
        outcome.long_work_begun = hub.shell().long_work_begun();
        outcome.long_work_held_after = hub.shell().long_work_held();
        if (result)
            EXPECT_EQ(*result, Json(nullptr));
        else
            outcome.error = result.message();
        // Checked after each run, whether it succeeded or failed. hub is still alive here, so the
        // working folder must be gone when install_app returns and not only when the hub is
        // destroyed.
        EXPECT_EQ(leftover_working_folders(), std::vector<std::filesystem::path> {});
        return outcome;
    }

    // Returns a copy taken under the lock. The log is not cleared between runs, so after a second
    // run the entries of the first still come first.
    std::vector<SeenRequest> requests()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// Drops repeats that stand next to each other: downloading, downloading, verifying becomes
// downloading, verifying. A stage that came back later would be listed again, so a step backwards
// shows.
std::vector<std::string> stages(const Outcome& outcome)
{
    std::vector<std::string> stages;
    for (auto const& event : outcome.events) {
        if (stages.empty() || stages.back() != event["stage"])
            stages.push_back(event["stage"]);
    }
    return stages;
}

}

TEST_F(InstallApp, DownloadsVerifiesAndInstallsWithEveryStageReported)
{
    auto outcome = run("corvane", "token-1", "gate-1");
    ASSERT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "3.1.4");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
    EXPECT_EQ(outcome.standard_error.find("[install]"), std::string::npos);

    EXPECT_EQ(stages(outcome), (std::vector<std::string> { "downloading", "verifying", "installing", "complete" }));
    // Compared as text, which also fixes the order of the keys and that zero is written as 0.0.
    EXPECT_EQ(outcome.payloads.front(),
        "{\"appId\":\"corvane\",\"stage\":\"downloading\",\"progress\":0.0,\"message\":\"Downloading Corvane\u2026\"}");
    EXPECT_EQ(outcome.payloads.back(),
        "{\"appId\":\"corvane\",\"stage\":\"complete\",\"progress\":1.0,\"message\":\"Corvane installed successfully\"}");
    auto const& events = outcome.events;
    // The last three events are verifying, installing and complete, so everything before this
    // index is a download event. With 7 events the index is 4, and events 1 to 3 belong to chunks.
    size_t const verifying = events.size() - 3;
    ASSERT_GE(verifying, 2u) << "one event before the request and at least one per chunk";
    double last = 0.0;
    // Event 0 precedes the request and has progress 0.0, so the loop starts at 1. The length is
    // announced here, so each chunk must raise the progress, and the last must bring it to exactly
    // 1.0.
    for (size_t i = 1; i < verifying; ++i) {
        EXPECT_GT(events[i]["progress"].get<double>(), last);
        last = events[i]["progress"];
    }
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(events[verifying]["message"], "Verifying Corvane\u2026");
    EXPECT_EQ(events[verifying + 1]["message"], "Installing Corvane\u2026");

    auto seen = requests();
    // The image is fetched first and its signature second, and both requests carry the token as a
    // bearer header and the access token as a cookie.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/download/corvane/mac");
    EXPECT_FALSE(seen[0].signature);
    EXPECT_TRUE(seen[1].signature);
    for (auto const& request : seen) {
        EXPECT_EQ(request.authorization, "Bearer token-1");
        EXPECT_EQ(request.cookie, "CF_Authorization=gate-1");
    }
}

// Covers a success and failures at two different steps. In each the long work must be begun once,
// be held while the server answers and be released by the time install_app returns.
TEST_F(InstallApp, HoldsLongWorkForTheWholeInstallAndEndsItOnEveryPath)
{
    struct Row {
        const char* name;
        Handler image;
        bool succeeds;
    };
    // The first row copies the default handler before the loop starts to overwrite the member.
    std::vector<Row> rows {
        { "installed", image_handler, true },
        { "refused download", [](const httplib::Request&, httplib::Response& response) { response.status = 404; }, false },
        { "bad signature",
            [](const httplib::Request&, httplib::Response& response) {
                // Other bytes than those SetUp signed, served beside the unchanged signature, so
                // the download succeeds and the check after it fails.
                response.set_content("not the signed image", "application/x-apple-diskimage");
            },
            false },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        image_handler = row.image;
        // Cleared so that the value of the row before cannot pass for this one's.
        long_work_held_while_serving = 0;
        auto outcome = run("corvane");
        EXPECT_EQ(!outcome.error, row.succeeds) << outcome.error.value_or("");
        EXPECT_EQ(outcome.long_work_begun, std::vector<std::string> { "Installing Corvane" });
        EXPECT_EQ(long_work_held_while_serving, 1u) << "the download ran without the long work held";
        EXPECT_EQ(outcome.long_work_held_after, 0u);
    }
}

TEST_F(InstallApp, SendsCredentialsOnlyWhenGivenAndOnlyToTheDownloadsHost)
{
    ASSERT_EQ(run("corvane").error, std::nullopt);
    for (auto const& request : requests()) {
        EXPECT_EQ(request.authorization, std::nullopt);
        EXPECT_EQ(request.cookie, std::nullopt);
    }

    std::string const local_host = "localhost:" + std::to_string(server.port());
    // A copy of the default, because the new handler needs it after the member has been replaced;
    // calling image_handler from inside itself would recurse without end.
    auto serve_image = image_handler;
    image_handler = [&, serve_image](const httplib::Request& request, httplib::Response& response) {
        // The redirected request arrives under the localhost name and gets the image. Without this
        // test it would be redirected to itself again and again.
        if (request.get_header_value("Host") == local_host)
            serve_image(request, response);
        else
            response.set_redirect(server.localhost_url("/download/corvane/mac"));
    };
    auto redirected = run("corvane", "token-2", "gate-2");
    ASSERT_EQ(redirected.error, std::nullopt);
    auto seen = requests();
    ASSERT_EQ(seen.size(), 2u + 3u);
    EXPECT_EQ(seen[2].host, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(seen[2].authorization, "Bearer token-2");
    EXPECT_EQ(seen[3].host, local_host);
    EXPECT_EQ(seen[3].authorization, std::nullopt);
    EXPECT_EQ(seen[3].cookie, std::nullopt);
}

// A signature that is absent, or that holds nothing but white space, leads to a warning on
// standard error, and the install goes on to the end.
TEST_F(InstallApp, ToleratesAMissingSignatureWithAWarning)
{
    // No length announced, and each piece sent only after the event for the one before it,
    // so that several chunks arrive and each reports progress 0.0.
    image_handler = [this](const httplib::Request&, httplib::Response& response) {
        // offset is the number of bytes sent so far, so 1 + offset / 4096 events are due before
        // this piece: 1 at offset 0, for the event before the request, and 3 at offset 8192. The
        // wait ends after 10000 turns, so a missing event slows the answer down but cannot hang
        // it.
        response.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
            for (int waited = 0; events_sent < 1 + offset / 4096 && waited < 10000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The last piece is shorter unless the size is a multiple of 4096. With no announced
            // length, done is what marks the end of the body.
            if (offset < image.size())
                sink.write(image.data() + offset, std::min<size_t>(4096, image.size() - offset));
            else
                sink.done();
            return true;
        });
    };
    struct Case {
        const char* name;
        Handler signature;
    } const cases[] = {
        { "not found", [](const httplib::Request&, httplib::Response& response) { response.status = 404; } },
        { "blank", [](const httplib::Request&, httplib::Response& response) { response.set_content("  \n \n", "text/plain"); } },
    };
    for (auto const& c : cases) {
        signature_handler = c.signature;
        auto outcome = run("corvane");
        ASSERT_EQ(outcome.error, std::nullopt) << c.name;
        // The whole capture is compared, so any other output during the install fails the test as
        // well.
        EXPECT_EQ(outcome.standard_error,
            "[install] No signature published for Corvane. Refusing to install unverified bytes. (tolerated: signing_required = "
            "false)\n")
            << c.name;
        auto const& events = outcome.events;
        size_t const verifying = events.size() - 3;
        // At least the event before the request and two chunks; with fewer, the loop below would
        // not show that the progress stays at 0.0 from chunk to chunk.
        ASSERT_GE(verifying, 3u) << c.name;
        for (size_t i = 0; i < verifying; ++i)
            EXPECT_EQ(outcome.payloads[i],
                "{\"appId\":\"corvane\",\"stage\":\"downloading\",\"progress\":0.0,\"message\":\"Downloading Corvane\u2026\"}")
                << c.name;
        // With the total unknown, the progress goes from 0.0 straight to 1.0 when verifying
        // begins.
        EXPECT_EQ(events[verifying]["progress"], 1.0);
        EXPECT_EQ(stages(outcome), (std::vector<std::string> { "downloading", "verifying", "installing", "complete" }));
    }
}

// Each case makes one step fail and gives the message and the last event that must follow. A null
// handler means the default, so a case states only what it changes. The Applications folder must
// stay empty each time.
TEST_F(InstallApp, FailsWithAClearMessageAndLeavesNothingBehind)
{
    // Its signature over the same image is well formed and valid for its own key, so the failure
    // must come from the key and not from the bytes.
    MinisignKey other;
    auto const other_signature = other.sign(image);
    // What the page has been told when install_app returns: nothing, a closing error event, or
    // nothing after the installing event.
    enum class Events { None, ErrorLast, InstallingLast };
    struct Case {
        const char* name;
        std::string app_id;
        std::optional<std::string> token;
        Handler image, signature;
        std::string expected; // the message, or its beginning when it ends with "…"
        Events events;
    } const cases[] = {
        { "unknown app", "Corvane", std::nullopt, nullptr, nullptr, "Unknown app: Corvane", Events::None },
        { "refused", "corvane", std::nullopt,
            [](const httplib::Request&, httplib::Response& response) {
                // The body ends up behind the status in the message. The next case sends no body,
                // so its message stops after the colon and a space.
                response.status = 401;
                response.set_content("denied", "text/plain");
            },
            nullptr, "Download returned 401 Unauthorized: denied", Events::ErrorLast },
        { "odd status", "corvane", std::nullopt,
            [](const httplib::Request&, httplib::Response& response) { response.status = 599; }, nullptr,
            "Download returned 599 <unknown status code>: ", Events::ErrorLast },
        { "signed by another key", "corvane", std::nullopt, nullptr,
            [&](const httplib::Request&, httplib::Response& response) { response.set_content(other_signature, "text/plain"); },
            "Installer signature does not match the downloaded bytes: The signature was created with a different key than the "
            "one provided",
            Events::ErrorLast },
        { "one byte changed", "corvane", std::nullopt,
            [&](const httplib::Request&, httplib::Response& response) {
                auto changed = image;
                // Flips one bit and keeps the length, so only a check of the content can notice.
                changed[changed.size() / 2] ^= 0x01;
                response.set_content(changed, "application/x-apple-diskimage");
            },
            nullptr, "Installer signature does not match the downloaded bytes: The signature verification failed",
            Events::ErrorLast },
        { "malformed signature", "corvane", std::nullopt, nullptr,
            [](const httplib::Request&, httplib::Response& response) {
                response.set_content("untrusted comment: x\nabc\n", "text/plain");
            },
            "Installer signature is malformed: Invalid encoding in minisign data", Events::ErrorLast },
        { "closed mid-body", "corvane", std::nullopt,
            [](const httplib::Request&, httplib::Response& response) {
                // Announces 100000 bytes, sends 50000 at offset 0 and returns false at the next
                // call, which breaks the connection off half way.
                response.set_content_provider(
                    100000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset > 0)
                            return false;
                        sink.write(std::string(50000, 'x').data(), 50000);
                        return true;
                    });
            },
            nullptr, "Download interrupted: …", Events::ErrorLast },
        { "huge announced length", "corvane", std::nullopt,
            [](const httplib::Request&, httplib::Response& response) {
                // Announces 2^50 bytes and sends three. Only the beginning of the message is
                // compared, so the test leaves open whether the length or the early end stops the
                // download.
                response.set_content_provider(
                    uint64_t(1) << 50, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset > 0)
                            return false;
                        sink.write("abc", 3);
                        return true;
                    });
            },
            nullptr, "Download interrupted: …", Events::ErrorLast },
        { "redirect loop", "corvane", std::nullopt,
            [](const httplib::Request& request, httplib::Response& response) { response.set_redirect(request.path); }, nullptr,
            "Download failed: Maximum (10) redirects followed…", Events::ErrorLast },
        { "token with a line feed", "corvane", "abc\nX-Injected: 1", nullptr, nullptr,
            "Download failed: the Authorization header holds a line break or another character that cannot be sent",
            Events::ErrorLast },
        { "not a disk image", "corvane", std::nullopt,
            [](const httplib::Request&, httplib::Response& response) {
                // The signature is missing, which is tolerated, so these bytes get as far as
                // hdiutil. The failure then comes after the installing event, and no error event
                // follows it.
                response.set_content("junk", "application/octet-stream");
            },
            [](const httplib::Request&, httplib::Response& response) { response.status = 404; },
            "hdiutil attach failed: hdiutil: attach failed - image not recognized\n", Events::InstallingLast },
    };
    // Copied before the loop, since each turn replaces the members and a case without a handler of
    // its own needs the default back.
    auto const default_image = image_handler;
    auto const default_signature = signature_handler;
    for (auto const& c : cases) {
        image_handler = c.image ? c.image : default_image;
        signature_handler = c.signature ? c.signature : default_signature;
        auto outcome = run(c.app_id, c.token);
        ASSERT_TRUE(outcome.error) << c.name;
        // The ellipsis takes three bytes in UTF-8, so cutting three characters removes it and
        // "Download interrupted: " is left to compare.
        if (c.expected.ends_with("…"))
            EXPECT_TRUE(outcome.error->starts_with(c.expected.substr(0, c.expected.size() - 3)))
                << c.name << ": " << *outcome.error;
        else
            EXPECT_EQ(*outcome.error, c.expected) << c.name;
        switch (c.events) {
        case Events::None:
            EXPECT_TRUE(outcome.events.empty()) << c.name;
            break;
        case Events::ErrorLast:
            ASSERT_FALSE(outcome.events.empty()) << c.name;
            // The message goes through the JSON writer so that quotes or line breaks in it are
            // escaped as in the payload.
            EXPECT_EQ(outcome.payloads.back(),
                "{\"appId\":\"corvane\",\"stage\":\"error\",\"progress\":0.0,\"message\":" + to_compact_json(Json(*outcome.error))
                    + "}")
                << c.name;
            break;
        case Events::InstallingLast:
            ASSERT_FALSE(outcome.events.empty()) << c.name;
            EXPECT_EQ(outcome.last_event()["stage"], "installing") << c.name;
            break;
        }
        EXPECT_EQ(entries(applications), std::vector<std::string> {}) << c.name;
    }

    // Nothing is expected to listen on port 1, so here the connection itself fails, before any
    // HTTP answer.
    auto unreachable = run("corvane", std::nullopt, std::nullopt, "https://quillfrost.pro/hub", "https://127.0.0.1:1");
    ASSERT_TRUE(unreachable.error);
    EXPECT_TRUE(unreachable.error->starts_with("Download failed: ")) << *unreachable.error;
    EXPECT_EQ(unreachable.last_event()["stage"], "error");
}

// Tries both extremes: four slow pieces must give exactly four rising steps, and a body sent byte
// by byte must give far fewer events than bytes.
TEST_F(InstallApp, SendsOneProgressEventPerDeliveredChunk)
{
    // A slow link: each quarter of the image leaves the server only after the event for the
    // quarter before it has reached the page, so progress moves once per quarter.
    size_t pieces_sent = 0;
    image_handler = [&](const httplib::Request&, httplib::Response& response) {
        // Set back at each request, so a repeated one would start again with the first quarter.
        pieces_sent = 0;
        response.set_content_provider(
            image.size(), "application/x-apple-diskimage", [&](size_t offset, size_t, httplib::DataSink& sink) {
                // The first event is sent before the request; each piece then adds one.
                for (int waited = 0; events_sent < 1 + pieces_sent && waited < 10000; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Multiplying before dividing makes the fourth end equal the size exactly: 1002
                // bytes give the ends 250, 501, 751 and 1002. offset is the end of the piece
                // before, so end - offset is this piece's length.
                size_t const end = image.size() * (pieces_sent + 1) / 4;
                sink.write(image.data() + offset, end - offset);
                ++pieces_sent;
                return true;
            });
    };
    auto slow = run("corvane");
    ASSERT_EQ(slow.error, std::nullopt);
    std::vector<double> progress;
    for (auto const& event : slow.events) {
        if (event["stage"] == "downloading")
            progress.push_back(event["progress"]);
    }
    // Uses the same integer division as the handler, so the doubles can be compared for equality.
    // The 0.0 in front is the event sent before the request.
    std::vector<double> expected = { 0.0 };
    for (size_t piece = 1; piece <= 4; ++piece)
        expected.push_back(static_cast<double>(image.size() * piece / 4) / static_cast<double>(image.size()));
    EXPECT_EQ(progress, expected) << image.size() << " bytes";

    // A server that sends its body one byte per HTTP chunk: the bytes that arrive together make
    // one event, not one each, and the hash built as they arrive still verifies the image.
    image_handler = [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/x-apple-diskimage", [&](size_t offset, httplib::DataSink& sink) {
            // Sends the whole body within one call of the provider. A write that fails means the
            // connection is gone, and returning false gives up the response.
            for (size_t i = offset; i < image.size(); ++i) {
                if (!sink.write(image.data() + i, 1))
                    return false;
            }
            sink.done();
            return true;
        });
    };
    auto tiny = run("corvane");
    ASSERT_EQ(tiny.error, std::nullopt);
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "3.1.4");
    auto const downloading = std::count_if(
        tiny.events.begin(), tiny.events.end(), [](const Json& event) { return event["stage"] == "downloading"; });
    // Fewer than one event per twenty bytes: for an image of 10000 bytes, 499 events pass and 500
    // do not.
    EXPECT_LT(static_cast<size_t>(downloading) * 20, image.size()) << downloading << " events for " << image.size() << " bytes";
}

// A remote_url on the qa host changes the slug in the path, the name in the messages and the
// bundle installed, while appId stays the id the caller passed.
TEST_F(InstallApp, QaChannelUsesItsSlugAndName)
{
    make_stand_in_image({ .name = "Corvane QA", .version = "0.9.0" }, folder / "qa.dmg");
    image = read_file(folder / "qa.dmg");
    // The signature from SetUp covers the old image, so the new one needs its own.
    signature_handler = [signature = key.sign(image)](const httplib::Request&, httplib::Response& response) {
        response.set_content(signature, "text/plain");
    };
    auto outcome = run("corvane", std::nullopt, std::nullopt, "https://qa.quillfrost.pro/hub");
    ASSERT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(requests().front().path, "/download/corvane-qa/mac");
    for (auto const& event : outcome.events)
        EXPECT_EQ(event["appId"], "corvane");
    EXPECT_EQ(outcome.events.front()["message"], "Downloading Corvane QA\u2026");
    EXPECT_EQ(outcome.last_event()["message"], "Corvane QA installed successfully");
    EXPECT_EQ(stand_in_version(applications / "Corvane QA.app"), "0.9.0");
}

// Tests both sides of the boundary: a limit one byte below the image's size refuses it, and a
// limit equal to the size lets it through.
TEST_F(InstallApp, AnImagePastTheSizeLimitFailsWithItsEvent)
{
    image_size_limit = image.size() - 1;
    auto refused = run("corvane");
    std::string const message = "Download interrupted: the disk image is larger than " + std::to_string(image.size() - 1)
        + " bytes, the most the hub accepts";
    EXPECT_EQ(refused.error, message);
    EXPECT_EQ(refused.last_event()["stage"], "error");
    EXPECT_EQ(refused.last_event()["message"], message);
    EXPECT_EQ(entries(applications), std::vector<std::string> {});

    image_size_limit = image.size();
    auto installed = run("corvane");
    EXPECT_EQ(installed.error, std::nullopt);
    EXPECT_EQ(stand_in_version(applications / "Corvane.app"), "3.1.4");
}
