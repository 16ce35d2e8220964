#pragma once

#include "support/window_session.hpp"

#include <httplib.h>
#include <set>
#include <string>
#include <thread>

namespace quillfrost_hub::testing {

// Script for test pages: `report(key, value)` sends a value to the test, `settle(key, promise)`
// reports how a promise ended ({ok: value} or {error: text}), and `seen(what)` waits until the
// server that serves the page has answered a request it records under that name.
extern const char* const page_report_script;

// A plain-http server on 127.0.0.1 for the pages of window tests, with the routes behind
// page_report_script. Register the pages on routes(), then start(). With a port, it binds that
// fixed one (the development hub's front end), waiting while the last server's connections
// linger; without, an ephemeral one.
class PageServer {
public:
    explicit PageServer(PageReports& reports, int port = 0);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    httplib::Server& routes() { return m_server; }
    // False when the port could not be had.
    bool start();
    int port() const { return m_port; }

    // Records that a request the page waits for with seen(what) was answered.
    void mark_seen(const std::string& what);

private:
    PageReports& m_reports;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port { 0 };
    std::mutex m_mutex;
    std::set<std::string> m_seen;
};

}
