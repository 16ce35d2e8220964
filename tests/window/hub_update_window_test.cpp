// A hub update from the local site's feed, installed over a copy of the development hub laid
// out as a bundle in a temporary folder, while that copy runs.

#include "hub_on_site.hpp"

#include "support/hub_bundle.hpp"
#include "support/inode_flags.hpp"
#include "support/stand_in_tools.hpp"
#include "sys/json/json.hpp"

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

TEST(HubOnSite, HubUpdateReplacesTheRunningHubsBundle)
{
    HubOnSite session;
    TemporaryFolder folder;
    auto executable = copy_hub_into_bundle(folder.path());
    auto bundle = folder / "Quillfrost.app";
    ASSERT_NO_FATAL_FAILURE(session.start_site(demo_site::Walk::HubUpdate));
    ASSERT_NO_FATAL_FAILURE(session.start_hub(executable));

    auto check = Json::parse(session.report("update-check").value_or("null"));
    ASSERT_TRUE(check.is_object()) << session.hub_output();
    EXPECT_EQ(to_compact_json(check),
        R"({"ok":{"available":true,"version":"0.2.0","body":"Faster start-up, and the offline launcher remembers where you were."}})");
    EXPECT_EQ(session.report("update-install", 120s), R"({"ok":null})") << session.hub_output();

    // The package's bundle took the place of the running one, and nothing else was left behind.
    EXPECT_EQ(read_file(bundle / "Contents" / "Resources" / "update-marker.txt"),
        "Quillfrost Hub 0.2.0, installed by the demo update\n");
    EXPECT_EQ(stand_in_version(bundle), "0.2.0");
    EXPECT_FALSE(std::filesystem::exists(executable));
    size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_NE(session.hub_output().find("Download complete, installing..."), std::string::npos) << session.hub_output();
    EXPECT_TRUE(session.hub_running()) << session.hub_output();
}

// Where the hub may not write the bundle's folder, the update waits for the administrator's
// password for as long as the user takes to type it; all that time the window goes on
// answering the page, and the update then goes through.
TEST(HubOnSite, TheWindowAnswersThePageWhileTheAdministratorStepWaits)
{
    HubOnSite session;
    TemporaryFolder folder;
    TemporaryFolder prompt;
    auto executable = copy_hub_into_bundle(folder.path());
    auto bundle = folder / "Quillfrost.app";
    ImmutableFolder locked(folder.path());
    if (!locked.held())
        GTEST_SKIP() << "chattr +i is not supported on this file system";
    ASSERT_NO_FATAL_FAILURE(session.start_site(demo_site::Walk::HubUpdateServing));
    ASSERT_NO_FATAL_FAILURE(session.start_hub(executable,
        { "QUILLFROST_OSASCRIPT_HOLD=" + prompt.path().string(), "QUILLFROST_OSASCRIPT_UNLOCK=" + folder.path().string() }));

    auto check = session.report("update-check");
    ASSERT_TRUE(check) << session.hub_output();
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(prompt / "prompt-shown") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(prompt / "prompt-shown")) << "the administrator step never began\n"
                                                                  << session.hub_output();

    // Answers keep coming while the prompt is up: the page asks every 200 ms.
    auto before = session.reports_of("served", 0, 0ms).size();
    auto during = session.reports_of("served", before + 5, 20s);
    EXPECT_GE(during.size(), before + 5) << "the window stopped answering while the administrator step waited";
    if (!during.empty()) {
        EXPECT_TRUE(Json::parse(during.back())["buildId"].is_string()) << during.back();
    }
    EXPECT_FALSE(session.report("update-install", 0ms)) << "the update did not wait for the password";

    write_file(prompt / "prompt-answered", "");
    EXPECT_EQ(session.report("update-install", 120s), R"({"ok":null})") << session.hub_output();
    EXPECT_EQ(stand_in_version(bundle), "0.2.0");
    EXPECT_TRUE(session.hub_running()) << session.hub_output();
}
