// A stand-in of the maker's update server for the update benchmark: the feed document and one
// package over HTTPS on 127.0.0.1 until killed. The feed file is read at each request, so it
// can name the port, which is known only once the server runs.
//
//   quillfrost-bench-update-server CERT KEY FEED-FILE PACKAGE PORT-FILE

#include "common/https_file_server.hpp"

#include <iostream>

using namespace quillfrost_bench;

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: quillfrost-bench-update-server CERT KEY FEED-FILE PACKAGE PORT-FILE\n";
        return 2;
    }
    httplib::SSLServer server(argv[1], argv[2]);
    std::string feed_file = argv[3];
    auto package = read_whole(argv[4]);
    server.Get(R"(/api/hub/update/.*)", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(*read_whole(feed_file.c_str()), "application/json");
    });
    server.Get("/package/hub.tar.gz",
        [&](const httplib::Request&, httplib::Response& response) { send_bytes(response, package, "application/octet-stream"); });
    return serve_on_any_port(server, argv[5]);
}
