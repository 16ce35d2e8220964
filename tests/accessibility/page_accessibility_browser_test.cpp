// axe-core in headless Chromium on the demo site's hub page, in each state of an install, and
// on the loader's start page and offline launcher, served over loopback by the loader handler
// itself. The browser side is tests/accessibility/page/accessibility.test.mjs (node's test
// runner with playwright-core and axe-core, which scripts/setup installs beside it from the
// checked-in lock file).

#include "loader/loader_origin.hpp"
#include "sys/process/process.hpp"

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

TEST(PageAccessibilityInBrowser, AxeFindsNoViolationOnAnyPageInAnyState)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup installs Debian's chromium";
    auto const page_tests = source_dir() / "tests/accessibility/page";
    ASSERT_TRUE(std::filesystem::exists(page_tests / "node_modules/axe-core/axe.min.js"))
        << "scripts/setup installs axe-core and playwright-core into " << page_tests.string();

    TemporaryFolder root;
    ScopedHome home((root / "home").string());

    // No Content drops the start page's navigation to the site and leaves it where it is.
    LoopbackServer site(LoopbackServer::Transport::Http);
    site.routes().Get(R"(/held.*)", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    site.start();

    auto installed_apps = root / "installed";
    make_bundle(installed_apps, "Corvane", "2.3.1");
    make_bundle(installed_apps, "Lumiel", "");
    auto fresh_apps = root / "fresh";
    std::filesystem::create_directories(fresh_apps);
    LoaderOrigin installed_origin(installed_apps, site.url("/held"));
    LoaderOrigin fresh_origin(fresh_apps, site.url("/held"));

    Json config = {
        { "hubPage", (source_dir() / "testbed/site/hub_page.html").string() },
        { "startPages", { { "installed", installed_origin.url("/index") }, { "fresh", fresh_origin.url("/index") } } },
    };
    write_file(root / "config.json", config.dump());

    std::vector<std::string> node_arguments { "--test-reporter=tap", (page_tests / "accessibility.test.mjs").string(),
        (root / "config.json").string() };
    auto run = run_process({ .program = "node", .arguments = node_arguments });
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->exit_code, 0) << run->standard_output << run->standard_error;
    std::cout << run->standard_output;
}
