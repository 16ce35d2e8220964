// Responses the web view cannot show in place, in the real window: an attachment the hub page
// links to and a disk image it navigates to. The window saves neither, anywhere under HOME,
// and the hub page stays and still answers.

#include "support/files.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_pages.hpp"
#include "support/window_session.hpp"

#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

// In the bodies only, so that they show whether a body reached a file, whatever its name.
constexpr const char* attachment_body = "quillfrost attachment body 6f1d";
constexpr const char* disk_image_body = "quillfrost disk image body 93ac";

// After each navigation the page waits until the server has answered it, then shows that it is
// still the hub page: a page that replaced it would not run the rest.
std::string hub_page()
{
    return std::string("<!doctype html><html><body><h1>Hub</h1><script>") + page_report_script + R"JS(
async function stillHere(key) {
  await settle(key, window.quillfrost.invoke('get_build_id').then((build) => ({ href: location.href, build })));
}
(async () => {
  await stillHere('before');
  const link = document.createElement('a');
  link.href = '/release-notes';
  link.textContent = 'Release notes';
  document.body.appendChild(link);
  link.click();
  await seen('attachment');
  await stillHere('after-attachment');
  location.href = '/Corvane-1.4.2.dmg';
  await seen('disk-image');
  await stillHere('after-disk-image');
})();
</script></body></html>)JS";
}

// Every file under the folder whose name or contents hold a body.
std::set<std::string> files_holding_a_body(const std::filesystem::path& folder)
{
    std::set<std::string> found;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        auto const name = entry.path().filename().string();
        if (name.find("release-notes") != std::string::npos || name.find("Corvane") != std::string::npos)
            found.insert(entry.path().string());
        if (!entry.is_regular_file())
            continue;
        auto const contents = read_file(entry.path());
        if (contents.find(attachment_body) != std::string::npos || contents.find(disk_image_body) != std::string::npos)
            found.insert(entry.path().string());
    }
    return found;
}

}

TEST(HubWindow, ResponsesTheWindowCannotShowAreRefusedAndNothingIsSaved)
{
    XvfbDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    PageReports reports;
    PageServer front_end(reports, development_front_end_port);
    front_end.routes().Get(
        "/hub", [](const httplib::Request&, httplib::Response& response) { response.set_content(hub_page(), "text/html"); });
    // A type the web view shows, which only the header makes a download; and a type it cannot
    // show. Neither may be kept in WebKit's cache, so that a body found on disk was saved.
    front_end.routes().Get("/release-notes", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition", R"(attachment; filename="release-notes.txt")");
        response.set_header("Cache-Control", "no-store");
        response.set_content(attachment_body, "text/plain");
        front_end.mark_seen("attachment");
    });
    front_end.routes().Get("/Corvane-1.4.2.dmg", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(disk_image_body, "application/x-apple-diskimage");
        front_end.mark_seen("disk-image");
    });
    ASSERT_TRUE(front_end.start()) << "port " << development_front_end_port << " is taken";

    // The user's Downloads folder as xdg-user-dirs writes it, where WebKit saves by default.
    TemporaryFolder home;
    std::filesystem::create_directories(home / "Downloads");
    std::filesystem::create_directories(home / "config");
    write_file(home / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    HubProcess hub(development_hub_executable(), display, home.path());

    // The hub page answers, with its own address, before and after each navigation.
    auto const answered_on_the_hub_page = [&](const std::string& key) {
        auto answer = reports.wait_for(key, 60s).value_or("");
        EXPECT_TRUE(answer.starts_with(R"({"ok":{"href":"http://localhost:5174/hub","build":)")) << key << ": " << answer << "\n"
                                                                                                 << hub.output();
    };
    answered_on_the_hub_page("before");
    answered_on_the_hub_page("after-attachment");
    answered_on_the_hub_page("after-disk-image");

    // A download would have written its few bytes by now.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(files_holding_a_body(home.path()), std::set<std::string> {});
    EXPECT_TRUE(std::filesystem::is_empty(home / "Downloads"));
    EXPECT_TRUE(hub.running()) << hub.output();
    if (HasFailure()) {
        for (auto const& [key, value] : reports.all())
            std::printf("reported %s: %s\n", key.c_str(), value.c_str());
    }
}
