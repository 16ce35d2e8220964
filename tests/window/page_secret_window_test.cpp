// The page on screen keeps its commands while loads that replace nothing come and go, and the
// secret of a page that was replaced opens nothing for the next one.

#include "support/temporary_folder.hpp"
#include "support/window_pages.hpp"
#include "support/window_session.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

// A host that takes the connection and hangs up without answering: the load fails.
class HangingUpHost {
public:
    // The host listens on a loopback port picked by the kernel and answers from its own thread. If
    // bind, listen or getsockname fails, the constructor returns early: the port stays 0 and no
    // thread is started. The thread keeps a reference to the page server, so that server has to
    // outlive this object.
    explicit HangingUpHost(PageServer& tell)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves the port at 0, which asks the kernel for a free one; getsockname then
        // overwrites this same structure with the port that was chosen.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_socket, 8) != 0
            || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, &tell] {
            for (;;) {
                int connection = accept(m_socket, nullptr, nullptr);
                if (connection < 0 || m_stopping)
                    return;
                // The request is read once and ignored. Closing a socket with unread data can
                // reset the connection, so this makes the end an ordinary hang-up without an
                // answer.
                char request[4096];
                (void)!read(connection, request, sizeof request);
                close(connection);
                // Marked after the close, so a page waiting for this name goes on once the
                // connection is gone. The name has to match the 'hung-up' entry in hub_page's
                // list.
                tell.mark_seen("hung-up");
            }
        });
    }
    ~HangingUpHost()
    {
        // The order matters: the flag is set before shutdown wakes the blocked accept, and the
        // descriptor is closed after the join, so the thread can't call accept on a number that
        // was reused.
        m_stopping = true;
        shutdown(m_socket, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_socket);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    int m_socket { -1 };
    int m_port { 0 };
    // Atomic because the destroying thread writes it while the accepting thread reads it.
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

// The hosted hub page. It keeps a copy of the secret its bridge sends, to hand it to the page
// that replaces it, and follows three links that replace nothing.
std::string hub_page(const std::string& hanging_up_url)
{
    // The postMessage wrapper goes in before the first invoke, so the secret is known by the time
    // it is stored. The stored secret also tells a fresh load from the first one: a fresh load
    // reports 'reloaded' and stops, while a page restored from the cache doesn't run the script
    // again and reports 'restored' from its pageshow listener.
    return std::string("<!doctype html><html><body><h1>Hub</h1><script>") + page_report_script + R"JS(
const handler = window.webkit.messageHandlers.quillfrost;
const post = handler.postMessage;
let secret = null;
handler.postMessage = function (message) {
  secret = JSON.parse(message).secret;
  return post.call(this, message);
};
function follow(href) {
  const link = document.createElement('a');
  link.href = href;
  document.body.appendChild(link);
  link.click();
}
window.addEventListener('pageshow', (event) => {
  if (!event.persisted) return;
  report('restored', location.href).then(() => settle('restored-call', window.quillfrost.invoke('get_build_id')));
});
(async () => {
  if (sessionStorage.getItem('secret') !== null) {
    await report('reloaded', location.href);
    return;
  }
  await settle('first-call', window.quillfrost.invoke('get_build_id'));
  for (const [name, href] of [['no-content', '/no-content'], ['hung-up', ')JS"
        + hanging_up_url + R"JS('], ['download', '/download']]) {
    follow(href);
    await seen(name);
    await settle('after-' + name, window.quillfrost.invoke('get_build_id'));
  }
  sessionStorage.setItem('secret', secret);
  location.href = '/second';
})();
</script></body></html>)JS";
}

// The page that replaces the hub page: its own bridge works, the old page's secret does not.
std::string second_page()
{
    // The old secret is posted straight to the message handler, since invoke would go through this
    // page's own bridge. Both calls are awaited before going back, so their reports aren't cut off
    // by the navigation.
    return std::string("<!doctype html><html><body><h1>Second</h1><script>") + page_report_script + R"JS(
(async () => {
  await settle('second-call', window.quillfrost.invoke('get_build_id'));
  await settle('replaced-secret', window.webkit.messageHandlers.quillfrost.postMessage(
      JSON.stringify({ secret: sessionStorage.getItem('secret'), command: 'get_build_id', args: {} })));
  history.back();
})();
</script></body></html>)JS";
}

}

// The waits follow the order of the pages' own walk: first call, three links, second page, then
// back. A step that stalls therefore shows up first at its own key, with the hub's output beside
// it.
TEST(HubWindow, ThePageKeepsItsCommandsUntilAnotherPageReplacesIt)
{
    XvfbDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    PageReports reports;
    PageServer front_end(reports, development_front_end_port);
    // Declared after the page server so that it is destroyed first: its thread is joined while the
    // server it reports to still exists.
    HangingUpHost hanging_up(front_end);
    front_end.routes().Get("/hub", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(hub_page(hanging_up.url()), "text/html");
    });
    front_end.routes().Get("/second",
        [](const httplib::Request&, httplib::Response& response) { response.set_content(second_page(), "text/html"); });
    front_end.routes().Get("/no-content", [&](const httplib::Request&, httplib::Response& response) {
        // A 204 answer has no document, so the browser stays on the page it was showing.
        response.status = 204;
        front_end.mark_seen("no-content");
    });
    front_end.routes().Get("/download", [&](const httplib::Request&, httplib::Response& response) {
        // The attachment header turns the navigation into a download, which again leaves the hub
        // page in place.
        response.set_header("Content-Disposition", "attachment; filename=\"notes.txt\"");
        response.set_content("notes\n", "text/plain");
        front_end.mark_seen("download");
    });
    ASSERT_TRUE(front_end.start()) << "port " << development_front_end_port << " is taken";
    TemporaryFolder home;
    HubProcess hub(development_hub_executable(), display, home.path());

    const std::string build_id = R"({"ok":"0.1.4|2026-06-17T21"})";
    EXPECT_EQ(reports.wait_for("first-call", 60s), build_id) << hub.output();
    for (auto const* link : { "after-no-content", "after-hung-up", "after-download" })
        EXPECT_EQ(reports.wait_for(link, 60s), build_id) << link << "\n" << hub.output();

    EXPECT_EQ(reports.wait_for("second-call", 60s), build_id) << hub.output();
    // A timeout becomes an empty text, in which the search below finds nothing, so the check fails
    // instead of reading an empty optional.
    auto replaced = reports.wait_for("replaced-secret", 60s).value_or("");
    EXPECT_NE(
        replaced.find("Command get_build_id not allowed: the page is not a local page of the main window"), std::string::npos)
        << replaced;

    // Back to the hub page as it was, from the back/forward cache.
    EXPECT_EQ(reports.wait_for("restored", 60s), R"("http://localhost:5174/hub")") << hub.output();
    // The restored page calls with the secret it had before it was replaced, after the second page
    // has used its own.
    EXPECT_EQ(reports.wait_for("restored-call", 60s), build_id) << hub.output();
    EXPECT_TRUE(hub.running()) << hub.output();
    if (HasFailure()) {
        for (auto const& [key, value] : reports.all())
            std::printf("reported %s: %s\n", key.c_str(), value.c_str());
    }
}
