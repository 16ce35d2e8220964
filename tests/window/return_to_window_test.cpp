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

    // A page reports its load before its walk goes on. How often the site's first page loads
    // depends on how busy the machine is: when it is not shown two seconds after start-up, the
    // start page's own navigation and the delayed one both reach it, and when the walk leaves
    // that early, the delayed navigation may take the window to it once more. Whatever the
    // timing, the window starts on the site's page and ends on the page that left, loaded once
    // by the walk and once by the way back.
    auto loads = session.reports_of("loaded", 0, 0s);
    auto is_load_of = [](const std::string& load, const std::string& href_json) {
        return load.find(R"("href":)" + href_json) != std::string::npos;
    };
    const std::string site = R"("http://localhost:5174/hub")";
    ASSERT_GE(loads.size(), 3u);
    EXPECT_TRUE(is_load_of(loads.front(), site)) << loads.front();
    EXPECT_TRUE(is_load_of(loads.back(), *leaving)) << loads.back();
    size_t leaving_loads = 0;
    for (auto const& load : loads) {
        EXPECT_TRUE(is_load_of(load, site) || is_load_of(load, *leaving)) << load;
        leaving_loads += is_load_of(load, *leaving) ? 1 : 0;
    }
    EXPECT_GE(leaving_loads, 2u);
}
