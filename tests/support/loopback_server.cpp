/*
 * Builds a throwaway certificate authority with the openssl tool and serves HTTP or HTTPS with it
 * on the loopback interface. The constructor picks the certificate file and binds a port, so URLs
 * can be made at once; routes are registered next, and start() then moves the accept loop to a
 * thread of its own. The destructor ends that loop and joins the thread. Every HTTPS server in the
 * process shares one set of certificates.
 */
#include "support/loopback_server.hpp"

#include "support/temporary_folder.hpp"
#include "sys/process/process.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace quillfrost_hub::testing {

namespace {

void run_openssl(const std::vector<std::string>& arguments)
{
    auto result = run_process({ .program = "openssl", .arguments = arguments });
    if (!result || !result->succeeded())
        throw std::runtime_error("openssl failed: " + (result ? result->standard_error : result.message()));
}

TestCertificates make_certificates(const std::filesystem::path& folder)
{
    TestCertificates made { folder / "ca.pem", folder / "server.pem", folder / "server.key", folder / "chain.pem" };
    auto ca_key = (folder / "ca.key").string();
    auto request = (folder / "server.csr").string();
    auto extensions = folder / "server.ext";
    // Clients match an IP address or host name against subjectAltName, so every name that url()
    // and localhost_url() produce has to be listed here. The extensions go through a file because
    // openssl x509 -req takes them from -extfile.
    std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n"
                                 "basicConstraints=critical,CA:FALSE\n"
                                 "keyUsage=critical,digitalSignature\n"
                                 "extendedKeyUsage=serverAuth\n";
    run_openssl({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_key,
        "-out", made.ca_file.string(), "-days", "3", "-subj", "/CN=Quillfrost Test CA", "-addext",
        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" });
    run_openssl({ "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
        made.private_key.string(), "-out", request, "-subj", "/CN=127.0.0.1" });
    run_openssl({ "x509", "-req", "-in", request, "-CA", made.ca_file.string(), "-CAkey", ca_key, "-CAcreateserial", "-out",
        made.certificate.string(), "-days", "3", "-extfile", extensions.string() });
    // The server's own certificate has to come first: TLS sends the chain in file order and
    // expects the leaf at its head.
    std::ofstream(made.chain) << std::ifstream(made.certificate).rdbuf() << std::ifstream(made.ca_file).rdbuf();
    return made;
}

}

const TestCertificates& test_certificates()
{
    // Declared before the certificates so that the folder exists when they are made. Both are
    // built on the first call and last until the process exits, since servers open these files by
    // path.
    static TemporaryFolder folder;
    static TestCertificates certificates = make_certificates(folder.path());
    return certificates;
}

LoopbackServer::LoopbackServer(Transport transport, Address address)
    : m_host(address == Address::Ipv4 ? "127.0.0.1" : "[::1]")
{
    if (transport != Transport::Http) {
        auto const& certificates = test_certificates();
        auto const& sent = transport == Transport::Https ? certificates.certificate : certificates.chain;
        m_server = std::make_unique<httplib::SSLServer>(sent.c_str(), certificates.private_key.c_str());
        m_scheme = "https";
    } else {
        m_server = std::make_unique<httplib::Server>();
        m_scheme = "http";
    }
    if (!m_server->is_valid())
        throw std::runtime_error("the loopback server could not be set up");
    // Binding here rather than in start() makes port() and the URLs valid before any request is
    // served. The system picks the port, so servers in parallel tests do not collide.
    m_port = m_server->bind_to_any_port(address == Address::Ipv4 ? "127.0.0.1" : "::1");
    if (m_port <= 0)
        throw std::runtime_error("the loopback server could not bind a port");
}

void LoopbackServer::start()
{
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // listen_after_bind sets the running flag before it accepts; the port is already bound,
    // so a connection made earlier would wait in the backlog anyway.
    for (int waited = 0; !m_server->is_running(); ++waited) {
        // With one sleep of at least a millisecond per round, this gives up after ten seconds or a
        // little more.
        if (waited > 10000)
            throw std::runtime_error("the loopback server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer()
{
    // The thread leaves listen_after_bind only once the server is stopped, so stop() must come
    // before the join. A server that was never started has no thread to join.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string LoopbackServer::url(std::string_view path) const
{
    return m_scheme + "://" + m_host + ":" + std::to_string(m_port) + std::string(path);
}

std::string LoopbackServer::localhost_url(std::string_view path) const
{
    return m_scheme + "://localhost:" + std::to_string(m_port) + std::string(path);
}

}
