#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quillfrost_hub::testing {

// A certificate authority and a server certificate for 127.0.0.1, ::1 and localhost, made with
// the openssl tool once per test run. Trust ca_file to talk to a LoopbackServer.
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path certificate;
    std::filesystem::path private_key;
    // The server certificate followed by the authority's, as a server sends its whole chain.
    std::filesystem::path chain;
};
const TestCertificates& test_certificates();

// A real HTTP(S) server on 127.0.0.1 (or ::1) with an ephemeral port. Register routes on
// routes(), then start(); the server stops when the object goes away.
class LoopbackServer {
public:
    enum class Transport {
        Https, // sends its own certificate alone
        HttpsWholeChain, // sends its certificate and the authority's
        Http,
    };
    // The one address it listens on: a server on ::1 cannot be reached over IPv4.
    enum class Address {
        Ipv4,
        Ipv6,
    };

    explicit LoopbackServer(Transport transport = Transport::Https, Address address = Address::Ipv4);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& routes() { return *m_server; }
    void start();

    int port() const { return m_port; }
    // "https://127.0.0.1:{port}{path}", or "https://[::1]:{port}{path}"
    std::string url(std::string_view path) const;
    // The same server under another host name: "https://localhost:{port}{path}"
    std::string localhost_url(std::string_view path) const;

private:
    std::string m_scheme;
    std::string m_host; // as a URL writes it
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port { 0 };
};

// Keeps a server's handlers waiting, as a server that holds a connection open without
// sending does, until the test lets them go. Declare it after the server: it lets the handlers
// go when it is destroyed, before the server stops and waits for them.
class ResponseHold {
public:
    ResponseHold() = default;
    ~ResponseHold() { release(); }
    ResponseHold(const ResponseHold&) = delete;
    ResponseHold& operator=(const ResponseHold&) = delete;

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_released_signal.wait(lock, [this] { return m_released; });
    }

    // Waits until released or the time has passed; true when released. For servers that pace
    // what they send and must stop when the test ends.
    bool wait_for(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_released_signal.wait_for(lock, limit, [this] { return m_released; });
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_released_signal.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released_signal;
    bool m_released { false };
};

}
