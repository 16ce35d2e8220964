/*
 * Calls download_package for HTTPS, plain HTTP and FTP URLs and checks that a refused one reaches
 * neither server. Both loopback servers share one handler and so one counter, which tells a
 * refusal before connecting from a failed transfer.
 */
#include "support/loopback_server.hpp"
#include "updater/package_download.hpp"

#include <atomic>
#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::updater;
using quillfrost_hub::testing::LoopbackServer;

TEST(PackageDownload, OnlyHttpsIsFetchedUnlessInsecureTransportIsAllowed)
{
    // Atomic because the handler runs on server threads while the test reads the count.
    std::atomic<int> requests { 0 };
    auto serve = [&requests](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content("package", "application/octet-stream");
    };
    LoopbackServer secure;
    secure.routes().Get("/hub.tar.gz", serve);
    secure.start();
    LoopbackServer plain(LoopbackServer::Transport::Http);
    plain.routes().Get("/hub.tar.gz", serve);
    plain.start();

    std::string const refusal = std::string("error: ") + insecure_package_url_error;
    struct Case {
        std::string url;
        bool insecure_transport;
        std::string expected;
        // The count runs on through the table: 0 after both refusals, 1 after the HTTPS fetch, 2
        // after the plain one. Reordering or adding rows changes it.
        int requests_after;
    } const cases[] = {
        { plain.url("/hub.tar.gz"), false, refusal, 0 },
        { "ftp://127.0.0.1:1/hub.tar.gz", false, refusal, 0 },
        { "HTTPS://127.0.0.1:" + std::to_string(secure.port()) + "/hub.tar.gz", false, "package", 1 },
        { plain.url("/hub.tar.gz"), true, "package", 2 },
    };
    for (auto const& c : cases) {
        AvailableUpdate update;
        update.download_url = c.url;
        update.hub_updater.insecure_transport = c.insecure_transport;
        update.hub_updater.extra_ca_file = quillfrost_hub::testing::test_certificates().ca_file;
        auto package = download_package(update, {});
        EXPECT_EQ(package ? *package : "error: " + package.message(), c.expected) << c.url;
        EXPECT_EQ(requests, c.requests_after) << c.url;
    }
}
