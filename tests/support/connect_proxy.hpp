#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillfrost_hub::testing {

// A real HTTP proxy on 127.0.0.1 with an ephemeral port that carries https requests as a
// corporate proxy does: a CONNECT request opens a tunnel to the server it names, and then the
// bytes go through unread. It keeps every request head it received, so that a test sees what the
// proxy itself was told. Tunnels lead to 127.0.0.1 only. Any other request is answered 405.
class ConnectProxy {
public:
    struct Options {
        // When set, a CONNECT without exactly this Proxy-Authorization value is answered 407.
        std::optional<std::string> required_authorization;
        // When false, the proxy reads each request and never answers, as one that has hung does.
        bool answers { true };
    };

    explicit ConnectProxy(Options options);
    ConnectProxy()
        : ConnectProxy(Options {})
    {
    }
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:{port}"
    std::string url() const;

    // Every request head the proxy received, as it arrived, in order.
    std::vector<std::string> heads() const;
    // The "host:port" of every tunnel it opened, in order.
    std::vector<std::string> tunnels() const;

private:
    void accept_connections();
    void serve(int client);

    Options m_options;
    int m_listener { -1 };
    int m_port { 0 };
    // Written once to end every thread: the accept loop's and each tunnel's poll watch it.
    int m_stop[2] { -1, -1 };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_heads;
    std::vector<std::string> m_tunnels;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

// A port on 127.0.0.1 where nothing listens, as a proxy that is not there: bound and closed again.
int unused_port();

}
