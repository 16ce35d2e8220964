// The shell's open operation called by the hub page in the real window: an address too long to
// check or holding a NUL is refused to the page, and only the checked address reaches the
// system's handler (a stand-in first on PATH that logs what it is given).

#include "support/minisign_key.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_pages.hpp"
#include "support/window_session.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

// The refusal names the address, which is longer than a report may carry: the page reports
// the text with the address put back as "{address}".
std::string hub_page()
{
    return std::string("<!doctype html><html><body><h1>Hub</h1><script>") + page_report_script + R"JS(
async function tryOpening(key, address) {
  try {
    await report(key, { ok: await window.quillfrost.invoke('plugin:shell|open', { path: address }) });
  } catch (error) {
    await report(key, { error: String(error).replace(address, '{address}') });
  }
}
(async () => {
  await tryOpening('long', 'https://quillfrost.pro/' + 'a'.repeat(30000 - 23));
  await tryOpening('nul', 'https://quillfrost.pro/a\u0000b');
  await tryOpening('allowed', 'https://quillfrost.pro/help');
})();
</script></body></html>)JS";
}

}

TEST(HubWindow, ShellOpenRefusesALongAddressAndOpensOnlyWhatItChecked)
{
    XvfbDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    PageReports reports;
    PageServer front_end(reports, development_front_end_port);
    front_end.routes().Get(
        "/hub", [](const httplib::Request&, httplib::Response& response) { response.set_content(hub_page(), "text/html"); });
    ASSERT_TRUE(front_end.start()) << "port " << development_front_end_port << " is taken";
    TemporaryFolder home;
    auto const handlers = home / "handlers";
    auto const log = home / "opened.log";
    std::filesystem::create_directories(handlers);
    write_file(handlers / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.string() + "'\n");
    ::chmod((handlers / "xdg-open").c_str(), 0755);
    auto const* path = std::getenv("PATH");
    HubProcess hub(development_hub_executable(), display, home.path(),
        { "PATH=" + handlers.string() + ":" + (path ? path : "/usr/bin:/bin") });

    std::string const refusal = R"({"error":"Not allowed to open this address with the system handler: {address}"})";
    EXPECT_EQ(reports.wait_for("long", 60s), refusal) << hub.output();
    EXPECT_EQ(reports.wait_for("nul", 60s), refusal) << hub.output();
    EXPECT_EQ(reports.wait_for("allowed", 60s), R"({"ok":null})") << hub.output();

    // The handler was started for the last address only; it logs once it has run.
    std::string opened;
    for (int tries = 0; tries < 600 && opened.empty(); ++tries) {
        std::this_thread::sleep_for(100ms);
        opened = std::filesystem::exists(log) ? read_file(log) : "";
    }
    EXPECT_EQ(opened, "https://quillfrost.pro/help\n");
    EXPECT_TRUE(hub.running()) << hub.output();
}
