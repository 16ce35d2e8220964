// The page's alert, confirm and prompt in the real window: WebKitGTK's own dialogs are shown over
// the page, the user answers them with the keyboard, and the answers reach the page; a file input
// opens no chooser and acts as cancelled.

#include "support/temporary_folder.hpp"
#include "support/window_input.hpp"
#include "support/window_pages.hpp"
#include "support/window_session.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

// The page's own colour, dimmed while a dialog is shown over it.
constexpr const char* page_colour = "#3A7F5C";

// Each dialog is announced first, so that the test answers it once it is on screen.
std::string hub_page()
{
    return std::string("<!doctype html><html><body style=\"background:") + page_colour + R"(">
<input id="file" type="file"><script>)"
        + page_report_script + R"JS(
const file = document.getElementById('file');
file.addEventListener('cancel', () => report('file', 'cancelled'));
file.addEventListener('change', () => report('file', 'chosen'));
(async () => {
  await seen('page-shown');
  await report('asking', 'alert');
  alert('Corvane is installed.');
  await report('alert', 'returned');
  await report('asking', 'confirm');
  await report('confirm-accepted', confirm('Install Lumiel?'));
  await report('asking', 'confirm-again');
  await report('confirm-dismissed', confirm('Install Lumiel?'));
  await report('asking', 'prompt');
  await report('prompt-accepted', prompt('Name of the workstation?', 'studio'));
  await report('asking', 'prompt-again');
  await report('prompt-dismissed', prompt('Name of the workstation?', 'studio'));
  file.focus();
  await report('asking', 'file');
})();
</script></body></html>)JS";
}

}

TEST(HubWindow, ThePagesDialogsAreShownAndTheirAnswersReachThePage)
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
    // The page waits until the test has seen it undimmed.
    ASSERT_TRUE(wait_for_colour(display, page_colour, 60s)) << "the page was not shown\n" << hub.output();
    front_end.mark_seen("page-shown");

    // Waits for the page to announce a dialog and for the dialog to dim the page, then answers it.
    auto answer = [&](const std::string& dialog, const std::vector<std::string>& keys) {
        size_t announced = 0;
        for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
            announced = 0;
            bool found = false;
            for (auto const& [key, value] : reports.all())
                if (key == "asking" && ++announced && value == "\"" + dialog + "\"")
                    found = true;
            if (found)
                break;
            std::this_thread::sleep_for(100ms);
        }
        auto dimmed = std::chrono::steady_clock::now() + 30s;
        while (screen_shows_colour(display, page_colour, 1000) && std::chrono::steady_clock::now() < dimmed)
            std::this_thread::sleep_for(200ms);
        ASSERT_FALSE(screen_shows_colour(display, page_colour, 1000)) << "no dialog over the page for " << dialog << "\n"
                                                                      << hub.output();
        ASSERT_TRUE(press_keys(display, "Quillfrost", keys)) << "xdotool could not reach the window";
    };

    ASSERT_NO_FATAL_FAILURE(answer("alert", { "Return" }));
    EXPECT_EQ(reports.wait_for("alert", 60s), R"("returned")") << hub.output();
    ASSERT_NO_FATAL_FAILURE(answer("confirm", { "Return" }));
    EXPECT_EQ(reports.wait_for("confirm-accepted", 60s), "true") << hub.output();
    ASSERT_NO_FATAL_FAILURE(answer("confirm-again", { "Escape" }));
    EXPECT_EQ(reports.wait_for("confirm-dismissed", 60s), "false") << hub.output();
    ASSERT_NO_FATAL_FAILURE(answer("prompt", { "End", "space", "2", "Return" }));
    EXPECT_EQ(reports.wait_for("prompt-accepted", 60s), R"("studio 2")") << hub.output();
    ASSERT_NO_FATAL_FAILURE(answer("prompt-again", { "Escape" }));
    EXPECT_EQ(reports.wait_for("prompt-dismissed", 60s), "null") << hub.output();

    // The focused file input, opened as a person opens it.
    ASSERT_TRUE(reports.wait_for("asking", 60s));
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        bool asked = false;
        for (auto const& [key, value] : reports.all())
            asked = asked || (key == "asking" && value == R"("file")");
        if (asked)
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(press_keys(display, "Quillfrost", { "space" })) << "xdotool could not reach the window";
    EXPECT_EQ(reports.wait_for("file", 30s), R"("cancelled")") << hub.output();
    EXPECT_TRUE(hub.running()) << hub.output();
}
