// Events reach the page on screen: while the hub page is still shown and a page of another
// origin is only being loaded in its place, the hub page keeps getting its install's events.

#include "support/temporary_folder.hpp"
#include "support/window_pages.hpp"
#include "support/window_session.hpp"
#include "sys/json/json.hpp"
#include "testbed/site/demo_site.hpp"

#include <condition_variable>
#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

// Opens when the test says so; everything waiting on it goes on then.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open { false };
};

// The downloads endpoint the development hub is built for, answering the image's address
// with the given handler.
class DownloadsEndpoint {
public:
    explicit DownloadsEndpoint(httplib::Server::Handler image)
    {
        auto options = demo_site::built_site_options();
        m_server = std::make_unique<httplib::SSLServer>(
            (options.keys_dir / "server.pem").c_str(), (options.keys_dir / "server.key").c_str());
        m_server->Get("/download/corvane/mac", std::move(image));
        m_server->set_socket_options([](socket_t socket) {
            int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        m_bound = m_server->bind_to_port("127.0.0.1", options.secure_port);
        if (m_bound)
            m_thread = std::thread([this] { m_server->listen_after_bind(); });
    }
    ~DownloadsEndpoint()
    {
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool bound() const { return m_bound; }

private:
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    bool m_bound { false };
};

// The image's bytes wait at the gate, so that the install's next event comes when the test
// wants it.
httplib::Server::Handler held_image(PageServer& tell, Gate& gate)
{
    return [&tell, &gate](const httplib::Request&, httplib::Response& response) {
        tell.mark_seen("download");
        response.set_content_provider(1024 * 1024, "application/x-apple-diskimage",
            [&gate, chunk = std::string(64 * 1024, 'x')](size_t, size_t, httplib::DataSink& sink) {
                gate.wait();
                sink.write(chunk.data(), chunk.size());
                // One chunk is enough; the download then breaks off.
                return false;
            });
    };
}

std::string hub_page(int foreign_port)
{
    return std::string("<!doctype html><html><body><h1>Hub</h1><script>") + page_report_script + R"JS(
let leaving = false;
// Only the image's bytes, which come after the other page was asked for, tell that the page
// heard its install while leaving; the install's first event may still be on its way then.
window.quillfrost.listen('install-progress', (event) => {
  if (leaving && event.payload.progress > 0) report('event-while-leaving', event.payload.stage);
});
window.quillfrost.invoke('install_app', { appId: 'corvane' }).catch(() => {});
seen('download').then(() => {
  leaving = true;
  location.href = 'http://127.0.0.1:)JS"
        + std::to_string(foreign_port) + R"JS(/held';
});
</script></body></html>)JS";
}

}

TEST(HubWindow, ThePageOnScreenGetsItsEventsWhileAnotherLoads)
{
    XvfbDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    PageReports reports;
    Gate image_bytes;
    Gate held_page;
    PageServer foreign(reports);
    foreign.routes().Get("/held", [&](const httplib::Request&, httplib::Response& response) {
        reports.add("held-requested", "true");
        held_page.wait();
        response.set_content("<!doctype html><p>Another origin</p>", "text/html");
    });
    ASSERT_TRUE(foreign.start());
    PageServer front_end(reports, development_front_end_port);
    front_end.routes().Get("/hub", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(hub_page(foreign.port()), "text/html");
    });
    ASSERT_TRUE(front_end.start()) << "port " << development_front_end_port << " is taken";
    DownloadsEndpoint downloads(held_image(front_end, image_bytes));
    ASSERT_TRUE(downloads.bound()) << "the downloads port is taken";
    TemporaryFolder home;
    HubProcess hub(development_hub_executable(), display, home.path());
    // Whatever happens, nothing stays waiting at a gate when the servers stop.
    struct OpenAtEnd {
        Gate& first;
        Gate& second;
        ~OpenAtEnd()
        {
            first.open();
            second.open();
        }
    } open_at_end { image_bytes, held_page };

    // The window is loading the other page and still shows the hub page when the bytes come.
    ASSERT_TRUE(reports.wait_for("held-requested", 60s)) << hub.output();
    image_bytes.open();
    auto event = reports.wait_for("event-while-leaving", 60s);
    held_page.open();
    ASSERT_TRUE(event) << hub.output();
    EXPECT_EQ(*event, "\"downloading\"");
    EXPECT_TRUE(hub.running()) << hub.output();
}

TEST(HubWindow, AFailedInstallsErrorEventReachesThePageBeforeItsFailure)
{
    XvfbDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    PageReports reports;
    PageServer front_end(reports, development_front_end_port);
    front_end.routes().Get("/hub", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string("<!doctype html><html><body><h1>Hub</h1><script>") + page_report_script + R"JS(
const stages = [];
let last = '';
window.quillfrost.listen('install-progress', (event) => { stages.push(event.payload.stage); last = event.payload.message; });
window.quillfrost.invoke('install_app', { appId: 'corvane' }).then(
  () => report('install', { stages: stages, last: last, result: 'installed' }),
  (error) => report('install', { stages: stages, last: last, result: String(error) }));
</script></body></html>)JS",
            "text/html");
    });
    ASSERT_TRUE(front_end.start()) << "port " << development_front_end_port << " is taken";
    // The image's first bytes come a while after the install's first event, so their event
    // goes to the page at once; the image then breaks off, and the error event follows within
    // milliseconds, sooner than the page's events are spaced, while the failure is answered
    // at once.
    DownloadsEndpoint downloads([](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1024 * 1024, "application/x-apple-diskimage",
            [chunk = std::string(64 * 1024, 'x')](size_t, size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(500ms);
                sink.write(chunk.data(), chunk.size());
                return false;
            });
    });
    ASSERT_TRUE(downloads.bound()) << "the downloads port is taken";
    TemporaryFolder home;
    HubProcess hub(development_hub_executable(), display, home.path());

    auto install_text = reports.wait_for("install", 60s);
    ASSERT_TRUE(install_text) << hub.output();
    auto install = Json::parse(*install_text);
    auto const result = install["result"].get<std::string>();
    EXPECT_TRUE(result.starts_with("Download interrupted: ")) << *install_text;
    ASSERT_GE(install["stages"].size(), 3u) << *install_text;
    EXPECT_EQ(install["stages"].back(), "error") << *install_text;
    EXPECT_EQ(install["last"], result) << *install_text;
}
