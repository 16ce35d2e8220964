// The offline road in the real window: with the site down the start page gives way to the
// offline launcher, whose Open button starts an installed app; once the site is back the
// launcher returns to it by itself.

#include "hub_on_site.hpp"

#include "support/stand_in_tools.hpp"

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

TEST(HubOnSite, OfflineLauncherOpensAnInstalledAppAndReturnsToTheSite)
{
    HubOnSite session;
    make_stand_in_bundle({ .name = "Corvane", .version = "1.4.2", .quarantine = false }, demo_site::demo_applications_dir());
    ASSERT_NO_FATAL_FAILURE(session.start_hub());

    ASSERT_TRUE(wait_for_colour(session.display(), launcher_colour, 60s)) << "no offline launcher\n" << session.hub_output();
    // The first control of the launcher is the Open button of the first installed app.
    ASSERT_TRUE(press_keys(session.display(), "Quillfrost", { "Tab", "Return" })) << "xdotool could not reach the window";
    auto bundle = demo_site::demo_applications_dir() / "Corvane.app";
    EXPECT_EQ(session.open_calls(), std::vector<std::string> { bundle.string() }) << session.hub_output();

    // The launcher tries the site again every 30 seconds.
    ASSERT_NO_FATAL_FAILURE(session.start_site(demo_site::Walk::None));
    auto loaded = session.report("loaded", 60s);
    ASSERT_TRUE(loaded) << "the launcher did not return to the site\n" << session.hub_output();
    EXPECT_NE(loaded->find(R"("href":"http://localhost:5174/hub")"), std::string::npos) << *loaded;
}
