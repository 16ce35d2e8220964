// The start page's script in headless Chromium, served over loopback by the loader handler
// itself. The browser side is tests/loader/page/start_page.test.mjs (node's test runner with
// playwright-core, which scripts/setup installs beside it from the checked-in lock file).

#include "commands/commands.hpp"
#include "loader/loader_origin.hpp"
#include "loader/start_page.hpp"
#include "sys/process/process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// A site that takes connections and never answers: the kernel completes the handshake into
// the backlog, and nobody ever accepts.
class SilentSite {
public:
    SilentSite()
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(m_socket, 64) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot open the silent site");
        m_port = ntohs(address.sin_port);
    }
    ~SilentSite() { close(m_socket); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    int m_socket { -1 };
    int m_port { 0 };
};

}

TEST(StartPageInBrowser, ScriptBehavesAsDesigned)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup installs Debian's chromium";
    auto const page_tests = source_dir() / "tests/loader/page";
    ASSERT_TRUE(std::filesystem::exists(page_tests / "node_modules/playwright-core/package.json"))
        << "scripts/setup installs playwright-core into " << page_tests.string();
    auto const runner_folder = binary_dir() / "page-tests";
    std::filesystem::create_directories(runner_folder);

    TemporaryFolder root;
    ScopedHome home((root / "home").string());
    setenv("QUILLFROST_OPEN_LOG", (root / "open.log").c_str(), 1);

    LoopbackServer site(LoopbackServer::Transport::Http);
    site.routes().Get(R"(/hub.*)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><title>Quillfrost site</title><p>The hub", "text/html");
    });
    // No Content drops the navigation and leaves the start page where it is, so the test can
    // drive the page's clock while the site "is not there".
    site.routes().Get(R"(/held.*)", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    site.start();
    LoopbackServer other(LoopbackServer::Transport::Http);
    other.start();
    SilentSite silent;

    auto installed_apps = root / "installed";
    make_bundle(installed_apps, "Corvane", "2.3.1");
    make_bundle(installed_apps, "Lumiel", "");
    auto vanishing_apps = root / "vanishing";
    make_bundle(vanishing_apps, "Corvane", "2.3.1");
    auto fresh_apps = root / "fresh";
    std::filesystem::create_directories(fresh_apps);

    auto remote = site.url("/hub");
    auto held = site.url("/held");
    LoaderOrigin installed_origin(installed_apps, remote);
    LoaderOrigin held_origin(installed_apps, held);
    LoaderOrigin silent_origin(installed_apps, silent.url("/hub"));
    LoaderOrigin vanishing_origin(vanishing_apps, held);
    LoaderOrigin fresh_origin(fresh_apps, remote);
    LoaderOrigin empty_origin(fresh_apps, remote, loader::fill_start_page(loader::start_page_template(), remote, Json::array()));

    // What show_offline sends the window to, for a page with spaces and an ampersand.
    auto return_text = site.url("/held/library?q=two words&sort=new");
    HeadlessHub navigator(installed_apps, remote);
    ASSERT_TRUE(show_offline(navigator.handle(), return_text));
    auto show_offline_url = navigator.shell().navigations().at(0);
    ASSERT_TRUE(show_offline_url.starts_with("loader://index?return="));

    Json config = {
        { "pages",
            { { "installed", installed_origin.url("/index") }, { "held", held_origin.url("/index") },
                { "silent", silent_origin.url("/index") }, { "vanishing", vanishing_origin.url("/index") },
                { "fresh", fresh_origin.url("/index") }, { "empty", empty_origin.url("/index") } } },
        { "site", remote },
        { "heldSite", held },
        { "silentSite", silent.url("/hub") },
        { "otherOrigin", other.url("") },
        { "openLog", (root / "open.log").string() },
        { "vanishingBundle", (vanishing_apps / "Corvane.app").string() },
        { "showOfflineUrl", show_offline_url },
        { "returnText", return_text },
        { "screenshot", (runner_folder / "offline-launcher-chromium.png").string() },
    };
    write_file(root / "config.json", config.dump());

    std::vector<std::string> node_arguments { "--test-reporter=tap" };
    // QUILLFROST_PAGE_TESTS picks scenarios by name while working on one of them.
    if (auto const* pattern = std::getenv("QUILLFROST_PAGE_TESTS"))
        node_arguments.push_back(std::string("--test-name-pattern=") + pattern);
    node_arguments.push_back((page_tests / "start_page.test.mjs").string());
    node_arguments.push_back((root / "config.json").string());
    auto run = run_process({ .program = "node", .arguments = node_arguments });
    unsetenv("QUILLFROST_OPEN_LOG");
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->exit_code, 0) << run->standard_output << run->standard_error;
    std::cout << run->standard_output;
}
