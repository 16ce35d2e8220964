#pragma once

#include <filesystem>
#include <httplib.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace quillfrost_hub::testing {

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made with
// the openssl tool once per test run. Trust ca_file to talk to a LoopbackServer.
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path certificate;
    std::filesystem::path private_key;
};
const TestCertificates& test_certificates();

// A real HTTP(S) server on 127.0.0.1 with an ephemeral port. Register routes on routes(),
// then start(); the server stops when the object goes away.
class LoopbackServer {
public:
    enum class Transport { Https, Http };

    explicit LoopbackServer(Transport transport = Transport::Https);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& routes() { return *m_server; }
    void start();

    int port() const { return m_port; }
    // "https://127.0.0.1:{port}{path}"
    std::string url(std::string_view path) const;
    // The same server under another host name: "https://localhost:{port}{path}"
    std::string localhost_url(std::string_view path) const;

private:
    std::string m_scheme;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port { 0 };
};

}
