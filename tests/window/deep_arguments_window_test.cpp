// Arguments nested far deeper than any outside JSON may go, sent by the hub page through the
// bridge in the real window: the call is refused as an argument error, and the hub answers the
// next call as before.

#include "support/temporary_folder.hpp"
#include "support/window_pages.hpp"
#include "support/window_session.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

std::string hub_page()
{
    return std::string("<!doctype html><html><body><h1>Hub</h1><script>") + page_report_script + R"JS(
(async () => {
  // With the arguments object and the message around it, the message nests 10,000 levels deep.
  let deep = [];
  for (let level = 1; level < 9998; ++level) deep = [deep];
  await settle('deep', window.quillfrost.invoke('get_build_id', { deep }));
  await settle('after', window.quillfrost.invoke('get_build_id'));
})();
</script></body></html>)JS";
}

}

TEST(HubWindow, ArgumentsTenThousandLevelsDeepAreRefusedAndTheHubKeepsAnswering)
{
    XvfbDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    PageReports reports;
    PageServer front_end(reports, development_front_end_port);
    front_end.routes().Get(
        "/hub", [](const httplib::Request&, httplib::Response& response) { response.set_content(hub_page(), "text/html"); });
    ASSERT_TRUE(front_end.start()) << "port " << development_front_end_port << " is taken";
    TemporaryFolder home;
    HubProcess hub(development_hub_executable(), display, home.path());

    EXPECT_EQ(reports.wait_for("deep", 60s), R"({"error":"invalid args for command `get_build_id`: recursion limit exceeded"})")
        << hub.output();
    EXPECT_EQ(reports.wait_for("after", 60s), R"({"ok":"0.1.4|2026-06-17T21"})") << hub.output();
    EXPECT_TRUE(hub.running()) << hub.output();
}
