// The real hub window under Xvfb: the development hub shows the page served here on its
// compiled-in front-end address, and the pages report what the bridge answered them.

#include "support/temporary_folder.hpp"
#include "support/window_session.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

// Shared by the three pages below. Values travel as JSON, so a string reaches the test with its
// quotes: undefined as a typeof result is reported as "undefined" in quotes. settle turns a
// rejected promise into an ordinary report with an error key, so a refused call doesn't end the
// page's chain of awaits, and awaiting the returned fetch keeps the reports in order.
const char* report_script = R"JS(
function report(key, value) {
  return fetch('/report?k=' + encodeURIComponent(key) + '&v=' + encodeURIComponent(JSON.stringify(value)));
}
function settle(key, promise) {
  return promise.then((value) => report(key, { ok: value }), (error) => report(key, { error: String(error) }));
}
)JS";

// The hosted hub page: calls through the bridge, then embeds a frame of another origin.
std::string hub_page()
{
    // Each step waits for the report of the one before. The no-secret step goes past
    // window.quillfrost to the raw message handler, so the refusal has to come from the hub's
    // side. The message listener is added before the frame, or a quick frame-done could be missed,
    // and the page leaves only on that message because navigating sooner would tear down the frame
    // in mid-report.
    return std::string("<!doctype html><html><body><h1>Hub</h1><script>") + report_script + R"JS(
(async () => {
  await report('hub-url', location.href);
  await settle('build-id', window.quillfrost.invoke('get_build_id', { anything: 1 }));
  await settle('wrong-type', window.quillfrost.invoke('launch_app', { appId: 5 }));
  await settle('missing-argument', window.quillfrost.invoke('launch_app'));
  await settle('unknown-name', window.quillfrost.invoke('get_build_idx'));
  await settle('other-case', window.quillfrost.invoke('GET_BUILD_ID'));
  await settle('no-secret', window.webkit.messageHandlers.quillfrost.postMessage(
      JSON.stringify({ secret: 'guess', command: 'get_build_id', args: {} })));
  window.addEventListener('message', (event) => {
    if (event.data === 'frame-done') location.href = 'http://127.0.0.1:5174/foreign';
  });
  const frame = document.createElement('iframe');
  frame.src = 'http://127.0.0.1:5174/frame';
  document.body.appendChild(frame);
})();
</script></body></html>)JS";
}

// A frame of another origin inside the local page: it has no bridge and no secret.
std::string frame_page()
{
    // The frame reports whether window.quillfrost exists, then posts to the raw handler, which
    // needs no bridge. The target '*' lets the message through although the top page has another
    // origin, and it is sent only once both reports are in.
    return std::string("<!doctype html><html><body><script>") + report_script + R"JS(
(async () => {
  await report('frame-bridge', typeof window.quillfrost);
  await settle('frame-call', window.webkit.messageHandlers.quillfrost.postMessage(
      JSON.stringify({ secret: '', command: 'get_build_id', args: {} })));
  top.postMessage('frame-done', '*');
})();
</script></body></html>)JS";
}

// A top-level page of another origin in the main window.
std::string foreign_page()
{
    // Makes the frame's two checks again, this time as the main window's own page, so being
    // top-level is not enough to be answered. Nothing follows it in the chain.
    return std::string("<!doctype html><html><body><script>") + report_script + R"JS(
(async () => {
  await report('foreign-bridge', typeof window.quillfrost);
  await settle('foreign-call', window.webkit.messageHandlers.quillfrost.postMessage(
      JSON.stringify({ secret: '', command: 'get_build_id', args: {} })));
})();
</script></body></html>)JS";
}

class FrontEndServer {
public:
    explicit FrontEndServer(PageReports& reports)
    {
        // Runs on the server's threads while the test waits on the same reports object, which must
        // therefore outlive this server. Each page fetches the path relative to its own origin, so
        // no cross-origin permission is needed.
        m_server.Get("/report", [&reports](const httplib::Request& request, httplib::Response& response) {
            reports.add(request.get_param_value("k"), request.get_param_value("v"));
            response.status = 204;
        });
        m_server.Get(
            "/hub", [](const httplib::Request&, httplib::Response& response) { response.set_content(hub_page(), "text/html"); });
        m_server.Get("/frame",
            [](const httplib::Request&, httplib::Response& response) { response.set_content(frame_page(), "text/html"); });
        m_server.Get("/foreign",
            [](const httplib::Request&, httplib::Response& response) { response.set_content(foreign_page(), "text/html"); });
        // Only SO_REUSEADDR lets the fixed port be bound again while connections of the last
        // server on it linger in TIME_WAIT; cpp-httplib's own SO_REUSEPORT does not.
        m_server.set_socket_options([](socket_t socket) {
            int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // Binding happens here rather than on the thread, so bound() is settled once the
        // constructor returns.
        m_bound = m_server.bind_to_port("127.0.0.1", development_front_end_port);
        if (m_bound)
            m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FrontEndServer()
    {
        // Stopping makes listen_after_bind return, without which the join would wait forever.
        // After a failed bind there is no thread to join.
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool bound() const { return m_bound; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    bool m_bound { false };
};

std::string permission_text()
{
    return "not allowed: the page is not a local page of the main window";
}

}

TEST(HubWindow, LocalPageReachesTheCommandsAndOtherOriginsAreRefused)
{
    // Destruction runs in reverse: the hub goes before the server it loads from, and the server
    // before the reports it writes to.
    XvfbDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    PageReports reports;
    FrontEndServer server(reports);
    ASSERT_TRUE(server.bound()) << "port " << development_front_end_port << " is taken";
    TemporaryFolder home;
    HubProcess hub(development_hub_executable(), display, home.path());

    // The window starts on the start page and moves on to the front end.
    auto hub_url = reports.wait_for("hub-url", 30s);
    // Every later report depends on this page having loaded, so stopping here spares a 30-second
    // wait for each of them.
    ASSERT_TRUE(hub_url) << hub.output();
    EXPECT_EQ(*hub_url, "\"http://localhost:5174/hub\"");

    EXPECT_EQ(reports.wait_for("build-id", 30s), R"({"ok":"0.1.4|2026-06-17T21"})");
    // A report that never came becomes an empty text, which fails the search below instead of
    // being dereferenced.
    auto wrong_type = reports.wait_for("wrong-type", 30s).value_or("");
    EXPECT_NE(wrong_type.find("invalid args `appId` for command `launch_app`"), std::string::npos) << wrong_type;
    auto missing = reports.wait_for("missing-argument", 30s).value_or("");
    EXPECT_NE(missing.find("invalid args `appId` for command `launch_app`"), std::string::npos) << missing;
    // One extra letter, or another case, is already an unknown command: names must match exactly.
    EXPECT_EQ(reports.wait_for("unknown-name", 30s), R"({"error":"Command get_build_idx not found"})");
    EXPECT_EQ(reports.wait_for("other-case", 30s), R"({"error":"Command GET_BUILD_ID not found"})");
    auto no_secret = reports.wait_for("no-secret", 30s).value_or("");
    EXPECT_NE(no_secret.find(permission_text()), std::string::npos) << no_secret;

    EXPECT_EQ(reports.wait_for("frame-bridge", 30s), "\"undefined\"");
    auto frame_call = reports.wait_for("frame-call", 30s).value_or("");
    EXPECT_NE(frame_call.find(permission_text()), std::string::npos) << frame_call;
    // The build id starts with 0.1.4, so this catches an answer that carries it along with the
    // refusal.
    EXPECT_EQ(frame_call.find("0.1.4"), std::string::npos) << frame_call;

    EXPECT_EQ(reports.wait_for("foreign-bridge", 30s), "\"undefined\"");
    auto foreign_call = reports.wait_for("foreign-call", 30s).value_or("");
    EXPECT_NE(foreign_call.find(permission_text()), std::string::npos) << foreign_call;
    EXPECT_EQ(foreign_call.find("0.1.4"), std::string::npos) << foreign_call;
    EXPECT_TRUE(hub.running()) << hub.output();
    if (HasFailure()) {
        for (auto const& [key, value] : reports.all())
            std::printf("reported %s: %s\n", key.c_str(), value.c_str());
    }
}
