/*
 * Runs a small CONNECT proxy for tests: one thread accepts clients and gives each its own thread,
 * which reads the request head, records it, and then refuses the request, stays silent, or relays
 * bytes between client and server until one side ends. The waits for clients and for data are
 * polls that also watch the stop pipe, so the destructor can wake every thread with one byte and
 * then join them. Records are added under the mutex before the answer is sent, so a test that has
 * seen the answer also finds its record.
 */
#include "support/connect_proxy.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillfrost_hub::testing {

namespace {

// A client that sends more than this without ending its head is dropped with no answer and no
// record.
constexpr size_t longest_head = 64 * 1024;

// Listening binds to the given port, where 0 lets the kernel choose, and throws on failure.
// Connecting gives -1 instead when nothing accepts, which the caller turns into a 502. The caller
// owns the descriptor.
int loopback_socket(int port, bool listening)
{
    int const descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        throw std::runtime_error("the proxy could not make a socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (listening) {
        if (::bind(descriptor, generic, sizeof address) != 0 || ::listen(descriptor, 64) != 0) {
            ::close(descriptor);
            throw std::runtime_error("the proxy could not listen");
        }
        return descriptor;
    }
    if (::connect(descriptor, generic, sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

int bound_port(int descriptor)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// One send may take only part of the bytes, so the rest is offered again until none is left.
// MSG_NOSIGNAL makes a closed peer a false result here rather than a SIGPIPE that would end the
// test process.
bool send_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto const sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// The value of a header of the head, or none.
std::optional<std::string> header_value(const std::string& head, std::string_view name)
{
    // The search starts at the end of the request line, so that line is never taken for a header.
    size_t line = head.find("\r\n");
    while (line != std::string::npos && line + 2 < head.size()) {
        size_t const start = line + 2;
        size_t const end = head.find("\r\n", start);
        std::string_view text(head.data() + start, (end == std::string::npos ? head.size() : end) - start);
        // The colon must follow the name directly, so a longer header that begins with the same
        // letters does not match. The length check comes first because it makes that index valid.
        if (text.size() > name.size() && text[name.size()] == ':' && strncasecmp(text.data(), name.data(), name.size()) == 0) {
            auto value = text.substr(name.size() + 1);
            // A value of nothing but spaces gives npos, which min turns into the whole length,
            // leaving an empty value.
            value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
            return std::string(value);
        }
        line = end;
    }
    return std::nullopt;
}

}

int unused_port()
{
    int const descriptor = loopback_socket(0, true);
    int const port = bound_port(descriptor);
    ::close(descriptor);
    return port;
}

ConnectProxy::ConnectProxy(Options options)
    : m_options(std::move(options))
{
    m_listener = loopback_socket(0, true);
    m_port = bound_port(m_listener);
    if (::pipe2(m_stop, O_CLOEXEC) != 0)
        throw std::runtime_error("the proxy could not make its stop pipe");
    m_acceptor = std::thread([this] { accept_connections(); });
}

ConnectProxy::~ConnectProxy()
{
    (void)::write(m_stop[1], "x", 1);
    // The acceptor goes first: once it has ended, nothing adds to m_connections and the loop needs
    // no lock. Holding the mutex while joining could deadlock, since serve takes it too.
    m_acceptor.join();
    for (auto& connection : m_connections)
        connection.join();
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

std::string ConnectProxy::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> ConnectProxy::heads() const
{
    std::lock_guard lock(m_mutex);
    return m_heads;
}

std::vector<std::string> ConnectProxy::tunnels() const
{
    std::lock_guard lock(m_mutex);
    return m_tunnels;
}

void ConnectProxy::accept_connections()
{
    for (;;) {
        pollfd watched[2] = { { m_listener, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
        if (::poll(watched, 2, -1) < 0)
            continue;
        // The stop byte is never read, so the pipe stays readable and this one write is seen by
        // every thread that polls it, now or later.
        if (watched[1].revents)
            return;
        int const client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, client] {
            serve(client);
            ::close(client);
        });
    }
}

void ConnectProxy::serve(int client)
{
    std::string received;
    char buffer[16384];
    size_t end_of_head = std::string::npos;
    while (end_of_head == std::string::npos) {
        pollfd watched[2] = { { client, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
        if (::poll(watched, 2, -1) < 0 || watched[1].revents)
            return;
        auto const count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0)
            return;
        received.append(buffer, static_cast<size_t>(count));
        // The whole text is searched again because the blank line may be split between two reads.
        end_of_head = received.find("\r\n\r\n");
        if (end_of_head == std::string::npos && received.size() > longest_head)
            return;
    }
    std::string const head = received.substr(0, end_of_head + 4);
    {
        std::lock_guard lock(m_mutex);
        m_heads.push_back(head);
    }
    if (!m_options.answers) {
        // Returning at once would close the connection, which a client can tell from a hung proxy,
        // so the thread holds it open until the proxy is destroyed.
        pollfd watched { m_stop[0], POLLIN, 0 };
        (void)::poll(&watched, 1, -1);
        return;
    }
    std::string_view request_line(head.data(), head.find("\r\n"));
    if (!request_line.starts_with("CONNECT ")) {
        send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // A missing header is an empty optional, which differs from the required value and so gets the
    // 407 as well.
    if (m_options.required_authorization && header_value(head, "Proxy-Authorization") != m_options.required_authorization) {
        send_all(client,
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test proxy\"\r\n"
            "Content-Length: 0\r\n\r\n");
        return;
    }
    // "CONNECT localhost:8443 HTTP/1.1" gives the target "localhost:8443", then port 8443 and host
    // "localhost". A target without a colon gets port 0 and ends in the 502 below.
    auto const target = std::string(request_line.substr(8, request_line.find(' ', 8) - 8));
    auto const colon = target.rfind(':');
    int const port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
    std::string const host = target.substr(0, colon);
    int const server = (host == "127.0.0.1" || host == "localhost") && port > 0 ? loopback_socket(port, false) : -1;
    if (server < 0) {
        send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_tunnels.push_back(target);
    }
    // A client may send its first tunnel bytes along with the head; they were already read into
    // received, so they must be passed on before the relay starts.
    if (!send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")
        || !send_all(server, std::string_view(received).substr(end_of_head + 4))) {
        ::close(server);
        return;
    }
    for (;;) {
        pollfd watched[3] = { { client, POLLIN, 0 }, { server, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
        if (::poll(watched, 3, -1) < 0)
            continue;
        if (watched[2].revents)
            break;
        bool ended = false;
        for (int side = 0; side < 2 && !ended; ++side) {
            // Any event counts, not just POLLIN: a hang-up or error then shows up in recv as a
            // count of zero or less.
            if (!watched[side].revents)
                continue;
            auto const count = ::recv(watched[side].fd, buffer, sizeof buffer, 0);
            // The count is tested before the cast, so a failed read's -1 never becomes a huge
            // length. The end of either side ends both directions.
            ended = count <= 0 || !send_all(watched[1 - side].fd, std::string_view(buffer, static_cast<size_t>(count)));
        }
        if (ended)
            break;
    }
    ::close(server);
}

}
