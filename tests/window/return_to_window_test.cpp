// show_offline from a page of the site, and the way back to that same page.

#include "hub_on_site.hpp"

using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

TEST(HubOnSite, ShowOfflineReturnsToThePageThatLeft)
{
    HubOnSite session;
    ASSERT_NO_FATAL_FAILURE(session.start_site(quillfrost_hub::demo_site::Walk::Return));
    ASSERT_NO_FATAL_FAILURE(session.start_hub());

    auto leaving = session.report("leaving");
    ASSERT_TRUE(leaving) << session.hub_output();
    EXPECT_EQ(*leaving, R"("http://localhost:5174/hub?panel=workstation&from=the%20walk%20%26%20back")");
    EXPECT_EQ(session.report("left"), R"({"ok":null})");
    EXPECT_EQ(session.report("back"), *leaving) << session.hub_output();

    auto loads = session.reports_of("loaded", 3, 10s);
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_NE(loads[0].find(R"("href":"http://localhost:5174/hub")"), std::string::npos) << loads[0];
    EXPECT_NE(loads[2].find(R"("href":)" + *leaving), std::string::npos) << loads[2];
}
