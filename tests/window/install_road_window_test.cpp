// The road of one installation in the real window: the site's hub page installs Corvane from
// the local site's signed image, shows it installed, opens it, and runs the workstation check.

#include "hub_on_site.hpp"

#include "support/stand_in_tools.hpp"
#include "sys/json/json.hpp"

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

// The page hands the events on as it got them, through JavaScript numbers: 1.0 arrives as 1.
std::string event_text(const Json& event)
{
    return event.value("appId", "") + " " + event.value("stage", "") + " " + format_double(event.value("progress", -1.0)) + " "
        + event.value("message", "");
}

}

TEST(HubOnSite, InstallsOpensAndChecksFromTheHubPage)
{
    HubOnSite session;
    ASSERT_NO_FATAL_FAILURE(session.start_site(demo_site::Walk::Road));
    ASSERT_NO_FATAL_FAILURE(session.start_hub());

    auto apps = session.report("apps");
    ASSERT_TRUE(apps) << session.hub_output();
    EXPECT_EQ(*apps, "[]");

    auto events_text = session.report("install-events", 120s);
    ASSERT_TRUE(events_text) << session.hub_output();
    auto events = Json::parse(*events_text);
    ASSERT_GE(events.size(), 5u) << *events_text;
    auto const& first = events.front();
    EXPECT_EQ(event_text(first), "corvane downloading 0.0 Downloading Corvane…");
    // Downloading with a growing fraction up to the whole image, then each later stage once.
    size_t at = 1;
    double last = 0.0;
    for (; at < events.size() && events[at]["stage"] == "downloading"; ++at) {
        EXPECT_GE(events[at]["progress"].get<double>(), last) << *events_text;
        last = events[at]["progress"].get<double>();
    }
    EXPECT_EQ(last, 1.0) << *events_text;
    ASSERT_EQ(events.size() - at, 3u) << *events_text;
    EXPECT_EQ(event_text(events[at]), "corvane verifying 1.0 Verifying Corvane…");
    EXPECT_EQ(event_text(events[at + 1]), "corvane installing 1.0 Installing Corvane…");
    EXPECT_EQ(event_text(events[at + 2]), "corvane complete 1.0 Corvane installed successfully");

    auto bundle = demo_site::demo_applications_dir() / "Corvane.app";
    EXPECT_EQ(stand_in_version(bundle), "1.4.2");

    auto installed = Json::parse(session.report("installed").value_or("{}"));
    EXPECT_EQ(to_compact_json(installed["result"]), R"({"ok":null})");
    EXPECT_NE(installed["row"].get<std::string>().find("Version 1.4.2 · Installed"), std::string::npos) << installed.dump();
    ASSERT_EQ(installed["apps"].size(), 1u) << installed.dump();
    EXPECT_EQ(installed["apps"][0]["path"], bundle.string());

    EXPECT_EQ(session.report("opened"), R"({"ok":null})");
    EXPECT_EQ(session.open_calls(), std::vector<std::string> { bundle.string() });

    auto check = Json::parse(session.report("workstation", 120s).value_or("{}"));
    EXPECT_EQ(check["rows"], 14) << check.dump();
    auto const& result = check["result"]["ok"];
    EXPECT_EQ(result["platform"], "macos") << check.dump();
    EXPECT_EQ(result["appVersion"], "0.1.4");
    EXPECT_EQ(result["facts"]["osVersion"], "14.6.1");
    EXPECT_EQ(result["facts"]["osBuild"], "23G93");
    EXPECT_TRUE(session.hub_running()) << session.hub_output();
}
