// A stand-in of the maker's downloads endpoint for the install benchmark: serves one image
// and its signature over HTTPS on 127.0.0.1 until killed.
//
//   quillfrost-bench-download-server CERT KEY IMAGE SIGNATURE PORT-FILE

#include "common/https_file_server.hpp"

#include <iostream>

using namespace quillfrost_bench;

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: quillfrost-bench-download-server CERT KEY IMAGE SIGNATURE PORT-FILE\n";
        return 2;
    }
    httplib::SSLServer server(argv[1], argv[2]);
    auto image = read_whole(argv[3]);
    auto signature = read_whole(argv[4]);
    server.Get(R"(/download/([^/]+)/mac)", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("format") == "signature") {
            response.set_content(*signature, "text/plain");
            return;
        }
        send_bytes(response, image, "application/octet-stream");
    });
    return serve_on_any_port(server, argv[5]);
}
