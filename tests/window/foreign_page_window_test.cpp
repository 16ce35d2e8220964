// Pages that are not the hub's own, in the real window: a frame of another origin inside the hub
// page, and a page on the front end's host at another port. They get no bridge, and the
// `loader` scheme's open route starts nothing for them, whether they ask with an image, a fetch
// or a link; the window stays on the page that asked.

#include "support/minisign_key.hpp"
#include "support/stand_in_tools.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_pages.hpp"
#include "support/window_session.hpp"
#include "testbed/site/demo_site.hpp"

#include <gtest/gtest.h>
#include <sstream>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

// Tries the open route three ways: an image (Corvane), a fetch (Lumiel) and then a link.
const char* const open_attempts_script = R"JS(
function tryImage(src) {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve('loaded');
    image.onerror = () => resolve('refused');
    image.src = src;
  });
}
async function tryOpening(prefix) {
  await report(prefix + '-bridge', typeof window.quillfrost);
  await settle(prefix + '-call', window.webkit.messageHandlers.quillfrost.postMessage(
      JSON.stringify({ secret: '', command: 'get_build_id', args: {} })));
  await report(prefix + '-image', await tryImage('loader://index/open/corvane'));
  await settle(prefix + '-fetch', fetch('loader://index/open/lumiel').then((answer) => answer.status));
  const link = document.createElement('a');
  link.href = 'loader://index/open/corvane';
  link.textContent = 'Open Corvane';
  document.body.appendChild(link);
  link.click();
}
)JS";

// The hub page embeds the frame; once the frame is done it goes to the page at another port.
std::string hub_page(int foreign_port)
{
    return std::string("<!doctype html><html><body><h1>Hub</h1><script>") + page_report_script + R"JS(
window.addEventListener('message', (event) => {
  if (event.data === 'frame-done') location.href = 'http://localhost:)JS"
        + std::to_string(foreign_port) + R"JS(/other-port';
});
const frame = document.createElement('iframe');
frame.src = 'http://127.0.0.1:)JS"
        + std::to_string(foreign_port) + R"JS(/frame';
document.body.appendChild(frame);
</script></body></html>)JS";
}

std::string frame_page()
{
    return std::string("<!doctype html><html><body><script>") + page_report_script + open_attempts_script + R"JS(
tryOpening('frame').then(() => top.postMessage('frame-done', '*'));
</script></body></html>)JS";
}

// On the front end's host, at another port. After its link it moves on by itself: had the link
// taken the window to the open route, this page would be gone.
std::string other_port_page()
{
    return std::string("<!doctype html><html><body><script>") + page_report_script + open_attempts_script + R"JS(
tryOpening('other-port').then(() => { location.href = '/after-link'; });
</script></body></html>)JS";
}

std::string after_link_page()
{
    return std::string("<!doctype html><html><body><script>") + page_report_script + R"JS(
report('after-link', location.href).then(() => { location.href = 'http://localhost:5174/launch'; });
</script></body></html>)JS";
}

// Back on the hub's own origin: the one app start the test expects.
std::string launch_page()
{
    return std::string("<!doctype html><html><body><script>") + page_report_script + R"JS(
settle('launched', window.quillfrost.invoke('launch_app', { appId: 'corvane' }));
</script></body></html>)JS";
}

void serve(PageServer& server, const std::string& path, std::function<std::string()> page)
{
    server.routes().Get(path, [page = std::move(page)](const httplib::Request&, httplib::Response& response) {
        response.set_content(page(), "text/html");
    });
}

std::string permission_text()
{
    return "Command get_build_id not allowed: the page is not a local page of the main window";
}

}

TEST(HubWindow, ForeignPagesGetNoBridgeAndOpenNoApps)
{
    auto applications = demo_site::demo_applications_dir();
    std::filesystem::remove_all(applications);
    std::filesystem::create_directories(applications);
    make_stand_in_bundle({ .name = "Corvane", .version = "1.4.2", .quarantine = false }, applications);
    make_stand_in_bundle({ .name = "Lumiel", .version = "3.0.0", .quarantine = false }, applications);

    XvfbDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    PageReports reports;
    PageServer foreign(reports);
    serve(foreign, "/frame", frame_page);
    serve(foreign, "/other-port", other_port_page);
    serve(foreign, "/after-link", after_link_page);
    ASSERT_TRUE(foreign.start());
    PageServer front_end(reports, development_front_end_port);
    serve(front_end, "/hub", [&] { return hub_page(foreign.port()); });
    serve(front_end, "/launch", launch_page);
    ASSERT_TRUE(front_end.start()) << "port " << development_front_end_port << " is taken";
    TemporaryFolder home;
    auto open_log = home / "open.log";
    HubProcess hub(development_hub_executable(), display, home.path(), { "QUILLFROST_OPEN_LOG=" + open_log.string() });

    for (auto const* prefix : { "frame", "other-port" }) {
        auto name = std::string(prefix);
        EXPECT_EQ(reports.wait_for(name + "-bridge", 60s), "\"undefined\"") << name << "\n" << hub.output();
        EXPECT_NE(reports.wait_for(name + "-call", 60s).value_or("").find(permission_text()), std::string::npos) << name;
        EXPECT_EQ(reports.wait_for(name + "-image", 60s), "\"refused\"") << name;
        EXPECT_NE(reports.wait_for(name + "-fetch", 60s).value_or("").find("error"), std::string::npos) << name;
    }
    auto other_port = "http://localhost:" + std::to_string(foreign.port());
    EXPECT_EQ(reports.wait_for("after-link", 60s), "\"" + other_port + "/after-link\"") << hub.output();

    // The page's own start of Corvane is the only call the open tool ever got.
    ASSERT_EQ(reports.wait_for("launched", 60s), R"({"ok":null})") << hub.output();
    std::string calls;
    for (int tries = 0; tries < 600 && calls.empty(); ++tries) {
        std::this_thread::sleep_for(100ms);
        calls = std::filesystem::exists(open_log) ? read_file(open_log) : "";
    }
    EXPECT_EQ(calls, (applications / "Corvane.app").string() + "\n");
    EXPECT_TRUE(hub.running()) << hub.output();
    if (HasFailure()) {
        for (auto const& [key, value] : reports.all())
            std::printf("reported %s: %s\n", key.c_str(), value.c_str());
    }
    std::filesystem::remove_all(applications);
}
