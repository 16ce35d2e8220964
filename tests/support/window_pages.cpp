/*
 * Serves the pages of window tests over a local HTTP server and carries what they find back to the
 * test. The script's functions turn into requests to two routes: one adds to the PageReports
 * object the test waits on, the other answers from the set that mark_seen fills. The server
 * answers on threads of its own while the test marks names from another, so a mutex guards that
 * set. Pages are registered first, then start() binds the port and listens on a background thread,
 * which the destructor stops and joins.
 */
#include "support/window_pages.hpp"

#include <chrono>

namespace quillfrost_hub::testing {

// Retrying means that one report can arrive twice, when the server got a request whose answer the
// page gave up on. PageReports keeps both, and its wait_for gives the first.
const char* const page_report_script = R"JS(
// A load of the top frame that ends without a new page (204, a failure, a download) stops the
// page's requests in flight with it; those are sent again. WebKit does not always settle a
// request it stopped that way (its promise stays pending for good), so an answer that takes
// longer than two seconds is given up and the request sent again.
async function retried(url) {
  for (;;) {
    let timer;
    const givenUp = new Promise((resolve, reject) => { timer = setTimeout(() => reject(new Error('no answer')), 2000); });
    try {
      return await Promise.race([fetch(url, { cache: 'no-store' }).then((answer) => answer.text()), givenUp]);
    } catch (error) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    } finally {
      clearTimeout(timer);
    }
  }
}
function report(key, value) {
  return retried('/report?k=' + encodeURIComponent(key) + '&v=' + encodeURIComponent(JSON.stringify(value)));
}
function settle(key, promise) {
  return promise.then((value) => report(key, { ok: value }), (error) => report(key, { error: String(error) }));
}
async function seen(what) {
  for (;;) {
    if ((await retried('/seen?what=' + encodeURIComponent(what))) === 'yes') return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
)JS";

PageServer::PageServer(PageReports& reports, int port)
    : m_reports(reports)
    , m_port(port)
{
    m_server.Get("/report", [this](const httplib::Request& request, httplib::Response& response) {
        m_reports.add(request.get_param_value("k"), request.get_param_value("v"));
        // An answer without a body still settles the page's fetch: text() gives an empty string
        // and retried() returns.
        response.status = 204;
    });
    m_server.Get("/seen", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        response.set_header("Cache-Control", "no-store");
        response.set_content(m_seen.contains(request.get_param_value("what")) ? "yes" : "no", "text/plain");
    });
    // Only SO_REUSEADDR lets a fixed port be bound again while connections of the last server
    // on it linger in TIME_WAIT; cpp-httplib's own SO_REUSEPORT would share the port instead.
    m_server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

PageServer::~PageServer()
{
    // The order matters: stop() makes listen_after_bind() return, and join() would wait forever
    // without it. A server that was not started has no thread to join.
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool PageServer::start()
{
    if (m_port == 0) {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
    } else {
        // Another window test on this machine may hold the port for a while.
        bool bound = false;
        // Up to 60 tries a second apart, so a held port costs about a minute before start() gives
        // false.
        for (int tries = 0; !bound && tries < 60; ++tries) {
            bound = m_server.bind_to_port("127.0.0.1", m_port);
            if (!bound)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        if (!bound)
            return false;
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Returning only once the server runs means a page loaded, or a stop() called, right after
    // start() finds it listening.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void PageServer::mark_seen(const std::string& what)
{
    std::lock_guard lock(m_mutex);
    m_seen.insert(what);
}

}
