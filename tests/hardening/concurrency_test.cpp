// Many commands at once through the same dispatch the page uses: every call is answered once,
// and what they share on disk ends in a sound state.

#include "support/headless_dispatch.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_key.hpp"
#include "support/stand_in_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// Every folder the hub may touch lies in one temporary folder.
struct Sandbox {
    // Declared before the paths because members are initialised in declaration order and each path
    // below is built from it.
    TemporaryFolder folder;
    std::filesystem::path const applications = folder / "Applications";
    std::filesystem::path const home = folder / "home";
    std::filesystem::path const temporary = folder / "tmp";
    std::filesystem::path const data = folder / "data";

    Sandbox()
    {
        // The data folder is left out on purpose of the checks: the workstation test later expects
        // it to hold device-id, so the commands have to create it themselves.
        for (auto const& path : { applications, home, temporary })
            std::filesystem::create_directories(path);
    }

    BuildSettings settings() const
    {
        // Starts from the shipped settings and redirects what touches the disk, the tools and the
        // certificates. The downloads origin and the installer key stay as shipped until a test
        // replaces them.
        auto settings = shipped_build_settings();
        settings.applications_dir = applications;
        settings.system_root = source_dir() / "testbed" / "macos-tools" / "root";
        settings.tools_path = stand_in_tools_dir();
        settings.data_dir = data;
        settings.ca_file = test_certificates().ca_file;
        return settings;
    }
};

void expect_each_answered_once(const std::vector<std::shared_ptr<RecordingResponder>>& responders, const std::string& what)
{
    // Both no answer and a second answer fail here. The answers are complete only once the hub is
    // idle, so callers wait before they call this.
    for (size_t i = 0; i < responders.size(); ++i)
        EXPECT_EQ(responders[i]->answers().size(), 1u) << what << " call " << i;
}

}

TEST(Concurrency, TenInstallsOfTheSameAppLeaveOneCompleteBundleAndNoHiddenEntries)
{
    Sandbox sandbox;
    ScopedVariable home("HOME", sandbox.home.string());
    MinisignKey key;
    make_stand_in_image({ .version = "2.0.0" }, sandbox.folder / "Corvane.dmg");
    auto const image = read_file(sandbox.folder / "Corvane.dmg");
    auto const signature = key.sign(image);
    LoopbackServer server;
    // One route serves both downloads, told apart by the format parameter. The handler holds
    // references to image and signature, which are declared before the server and so outlive it.
    server.routes().Get(R"(/download/corvane/mac)", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("format") == "signature")
            response.set_content(signature, "text/plain");
        else
            response.set_content(image, "application/x-apple-diskimage");
    });
    server.start();

    auto settings = sandbox.settings();
    // The public key belongs to the pair that signed the image above, so the signature this server
    // hands out matches the bytes it serves.
    settings.downloads_origin = server.url("");
    settings.installer_public_key = key.public_key();
    // Only the hub's own working folders go here; the test's helpers made theirs before.
    ScopedVariable temporary("TMPDIR", sandbox.temporary.string());
    HeadlessDispatch hub(settings);

    // First onto an empty folder, where all ten find no bundle and race to put theirs in place,
    // then over the installed bundle, where each swaps its copy with the one there.
    for (auto const* round : { "first installation", "update" }) {
        // Fresh for each round, so an answer from the first installation can't be counted for the
        // update.
        std::vector<std::shared_ptr<RecordingResponder>> responders;
        for (int i = 0; i < 10; ++i)
            responders.push_back(hub.dispatch("install_app", { { "appId", "corvane" } }));
        // Dispatching doesn't wait for the answer, so the ten installs overlap; from here on none
        // of them is still running.
        hub.tasks().wait_until_idle();

        expect_each_answered_once(responders, round);
        // The emptiness test keeps front() from being called on an empty vector. A missing answer
        // has already been reported above.
        auto succeeded = std::count_if(responders.begin(), responders.end(), [](auto const& responder) {
            auto answers = responder->answers();
            return !answers.empty() && answers.front() == "resolve null";
        });
        // How many installs win depends on timing, so one success is enough; the losers are held
        // to a single permitted reason below.
        EXPECT_GE(succeeded, 1) << round;
        // The whole listing is compared, so a staged copy left under a hidden name fails the test
        // as much as a missing bundle.
        EXPECT_EQ(entries(sandbox.applications), std::vector<std::string> { "Corvane.app" }) << round;
        EXPECT_EQ(stand_in_version(sandbox.applications / "Corvane.app"), "2.0.0") << round;
        EXPECT_EQ(entries(sandbox.temporary), std::vector<std::string> {}) << round;
        for (auto const& responder : responders) {
            auto answers = responder->answers();
            if (!answers.empty() && answers.front() != "resolve null") {
                EXPECT_TRUE(answers.front().starts_with("reject Could not put the new app in place: "))
                    << round << ": " << answers.front();
            }
        }
    }
    EXPECT_FALSE(hub.events().empty());
}

TEST(Concurrency, WorkstationChecksRunBesideAStormOfInstalledAppListings)
{
    Sandbox sandbox;
    ScopedVariable home("HOME", sandbox.home.string());
    for (auto const* name : { "Corvane", "Lumiel" })
        make_stand_in_bundle({ .name = name, .version = "1.2.3" }, sandbox.applications);
    HeadlessDispatch hub(sandbox.settings());

    std::vector<std::shared_ptr<RecordingResponder>> checks, listings;
    // The checks are dispatched before the listings, so the 200 listings arrive while checks may
    // still be running.
    for (int i = 0; i < 4; ++i)
        checks.push_back(hub.dispatch("workstation_check"));
    for (int i = 0; i < 200; ++i)
        listings.push_back(hub.dispatch("get_installed_apps"));
    hub.tasks().wait_until_idle();

    expect_each_answered_once(checks, "workstation_check");
    expect_each_answered_once(listings, "get_installed_apps");
    // This listing is the reference for all 200. Nothing installs or removes an app during the
    // test, so any difference comes from calls disturbing one another.
    auto const first_listing = listings.front()->answers().at(0);
    EXPECT_TRUE(first_listing.starts_with("resolve [")) << first_listing;
    for (auto const& listing : listings)
        EXPECT_EQ(listing->answers().at(0), first_listing);

    // Each report stands on its own: the same facts, and an identifier that was stored when it
    // was handed out (the file keeps the one written last).
    std::regex const identifier("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::vector<std::string> identifiers;
    // Empty until the first report fills it; that report is then compared with itself, and the
    // later ones with it.
    std::optional<Json> first_facts;
    for (auto const& check : checks) {
        auto answer = check->answers().at(0);
        // Stops the test here because a rejection is not JSON and the parser below would throw on
        // it.
        ASSERT_TRUE(answer.starts_with("resolve ")) << answer;
        // Drops the eight characters of "resolve ", so "resolve {}" leaves "{}" for the parser.
        auto report = Json::parse(answer.substr(8));
        ASSERT_TRUE(report["deviceId"].is_string()) << answer;
        identifiers.push_back(report["deviceId"]);
        // regex_match needs the whole string to fit, so a stray line break around the identifier
        // fails too.
        EXPECT_TRUE(std::regex_match(identifiers.back(), identifier)) << identifiers.back();
        if (!first_facts)
            first_facts = report["facts"];
        EXPECT_EQ(report["facts"], *first_facts);
    }
    auto stored = read_file(sandbox.data / "device-id");
    // The checks race to write the file, so it isn't known whose identifier comes last; one of the
    // four handed out must be there, and not a mixture of two.
    EXPECT_NE(std::find(identifiers.begin(), identifiers.end(), stored), identifiers.end()) << stored;
    EXPECT_EQ(entries(sandbox.data), std::vector<std::string> { "device-id" });
}
