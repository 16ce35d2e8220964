// A stand-in of the maker's downloads endpoint for the install benchmark: serves one image
// and its signature over HTTPS on 127.0.0.1 until killed.
//
//   quillfrost-bench-download-server CERT KEY IMAGE SIGNATURE PORT-FILE

#include <fstream>
#include <httplib.h>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

std::shared_ptr<const std::string> read_whole(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return std::make_shared<const std::string>(content.str());
}

}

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
        response.set_content_provider(image->size(), "application/octet-stream", [image](size_t offset, size_t length, httplib::DataSink& sink) {
            sink.write(image->data() + offset, std::min<size_t>(length, 1 << 20));
            return true;
        });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::ofstream(argv[5]) << port << "\n";
    return server.listen_after_bind() ? 0 : 1;
}
