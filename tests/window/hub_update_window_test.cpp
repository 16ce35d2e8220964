// A hub update from the local site's feed, installed over a copy of the development hub laid
// out as a bundle in a temporary folder, while that copy runs.

#include "hub_on_site.hpp"

#include "support/hub_bundle.hpp"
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
