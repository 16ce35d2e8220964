// Servers that hold a command without ever quite going silent, through quillfrost-hub-invoke:
// one that trickles a byte every two seconds, and one that announces more than the hub takes
// and then sends nothing more. Every command that downloads ends, with the reason in its text.

#include "support/hub_runner.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_key.hpp"
#include "support/temporary_folder.hpp"
#include "support/update_package.hpp"
#include "sys/json/json.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* feed_path = "/api/hub/update/{{target}}-{{arch}}/{{current_version}}";

// Under /trickle every answer announces 100,000 bytes and sends one of them every two
// seconds; under /huge it announces 5 GiB, sends 1 KiB and then nothing; /feed offers hub
// 0.2.0 with its package at /trickle/package or /huge/package.
class SlowServer {
public:
    SlowServer()
    {
        m_server.routes().Get(R"(/trickle/.*)", [this](const httplib::Request&, httplib::Response& response) {
            ++m_trickles;
            response.set_content_provider(
                100000, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0 && m_test_over.wait_for(2s))
                        return false;
                    return sink.write("x", 1);
                });
        });
        m_server.routes().Get(R"(/huge/.*)", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                uint64_t(5) << 30, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
                    static std::string const kibibyte(1024, 'h');
                    if (offset == 0)
                        return sink.write(kibibyte.data(), kibibyte.size());
                    m_test_over.wait();
                    return false;
                });
        });
        m_server.routes().Get(R"(/feed/(trickle|huge)/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            Json document = { { "version", "0.2.0" },
                { "platforms",
                    { { "darwin-x86_64",
                        { { "url", m_server.url("/" + request.matches[1].str() + "/package") },
                            { "signature", "c2lnbmF0dXJl" } } } } } };
            response.set_content(document.dump(), "application/json");
        });
        m_server.start();
    }

    std::string url(std::string_view path) const { return m_server.url(path); }
    // A feed endpoint template under the given folder: "/trickle", "/feed/huge".
    std::string endpoint(std::string_view folder) const { return m_server.url(std::string(folder) + feed_path); }
    int trickles() const { return m_trickles; }

private:
    LoopbackServer m_server;
    std::atomic<int> m_trickles { 0 };
    // Declared after the server: lets the paced answers go before the server stops.
    ResponseHold m_test_over;
};

class SlowServerThroughRunner : public ::testing::Test {
protected:
    std::filesystem::path executable() const { return m_root / "Applications" / "Quillfrost.app" / "Contents" / "MacOS" / "hub"; }

    void SetUp() override
    {
        std::filesystem::create_directories(executable().parent_path());
        write_file(executable(), "former binary");
        std::filesystem::create_directories(m_root / "tmp");
    }

    Json install_config(std::string_view origin_folder) const
    {
        return { { "downloadsOrigin", m_server.url(origin_folder) }, { "installerPublicKey", m_key.public_key() },
            { "caFile", test_certificates().ca_file.string() }, { "applicationsDir", (m_root / "Applications").string() } };
    }

    Json update_config(const std::vector<std::string>& endpoints) const
    {
        return { { "updaterEndpoints", endpoints }, { "updaterPublicKey", encode_base64(m_key.public_key_file()) },
            { "caFile", test_certificates().ca_file.string() }, { "executablePath", executable().string() } };
    }

    struct Case {
        const char* name;
        Json config;
        const char* command;
        Json arguments;
        int exit_code;
        std::string result; // as JSON
    };

    // Every case at once, each in its own runner: the slow ones wait out the same minute.
    void run_all(const std::vector<Case>& cases)
    {
        std::vector<std::future<RunnerRun>> runs;
        for (auto const& c : cases) {
            auto config_file = m_root / (std::string(c.name) + ".json");
            runs.push_back(std::async(std::launch::async, [this, c, config_file] {
                return run_runner(c.config, config_file, c.command, c.arguments.dump(),
                    { .environment = { "TMPDIR=" + (m_root / "tmp").string() } });
            }));
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            auto ran = runs[i].get();
            EXPECT_EQ(ran.exit_code, cases[i].exit_code) << ran.standard_error;
            EXPECT_EQ(ran.result(), cases[i].result);
            // An install tells the page why it failed with an "error" event, as it does for a stall.
            if (std::string(cases[i].command) == "install_app") {
                ASSERT_FALSE(ran.events().empty());
                auto last = Json::parse(ran.events().back());
                EXPECT_EQ(last["payload"]["stage"], "error");
                EXPECT_EQ(to_compact_json(last["payload"]["message"]), cases[i].result);
            }
        }
        EXPECT_EQ(read_file(executable()), "former binary");
        std::vector<std::filesystem::path> left;
        for (auto const& entry : std::filesystem::directory_iterator(m_root / "tmp"))
            left.push_back(entry.path());
        EXPECT_EQ(left, std::vector<std::filesystem::path> {});
    }

    std::string text(const std::string& message) const { return to_compact_json(Json(message)); }

    TemporaryFolder m_root;
    MinisignKey m_key;
    SlowServer m_server;
};

// Waits out the minute over which a transfer must bring its first 60 KiB.
class SlowServerThroughRunnerSlow : public SlowServerThroughRunner { };

}

TEST_F(SlowServerThroughRunner, ALengthPastTheLimitIsRefusedAsAnnounced)
{
    // Were the length trusted until the bytes pass the limit, both would wait for the stall
    // limit instead and name it as the cause.
    run_all({
        { "image", install_config("/huge"), "install_app", { { "appId", "corvane" } }, 1,
            text("Download interrupted: the disk image is larger than 4 GiB, the most the hub accepts") },
        { "package", update_config({ m_server.endpoint("/feed/huge") }), "install_hub_update", Json::object(), 1,
            text("error reading response body for url (" + m_server.url("/huge/package")
                + "): the update package is larger than 2 GiB, the most the hub accepts") },
    });
}

TEST_F(SlowServerThroughRunnerSlow, ATrickleFailsLikeAStallAndTheNextFeedIsAsked)
{
    auto const slower = std::string("the transfer was slower than 1 KiB/s for 60 seconds");
    auto const trickling_feed = m_server.url("/trickle/api/hub/update/darwin-x86_64/0.1.4");
    run_all({
        { "image", install_config("/trickle"), "install_app", { { "appId", "corvane" } }, 1,
            text("Download interrupted: " + slower + " (" + m_server.url("/trickle/download/corvane/mac") + ")") },
        { "package", update_config({ m_server.endpoint("/feed/trickle") }), "install_hub_update", Json::object(), 1,
            text("error reading response body for url (" + m_server.url("/trickle/package") + "): " + slower) },
        { "feed", update_config({ m_server.endpoint("/trickle") }), "check_updates", Json::object(), 1,
            text("error reading response body for url (" + trickling_feed + "): " + slower) },
        { "next-feed-check", update_config({ m_server.endpoint("/trickle"), m_server.endpoint("/feed/huge") }), "check_updates",
            Json::object(), 0, R"({"available":true,"version":"0.2.0","body":null})" },
        { "next-feed-version", update_config({ m_server.endpoint("/trickle"), m_server.endpoint("/feed/huge") }),
            "get_hub_version", Json::object(), 0, R"({"current":"0.1.4","latest":"0.2.0","updateAvailable":true})" },
    });
    EXPECT_EQ(m_server.trickles(), 5);
}
