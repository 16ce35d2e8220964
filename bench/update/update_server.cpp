// A stand-in of the maker's update server for the update benchmark: the feed document and one
// package over HTTPS on 127.0.0.1 until killed. The feed file is read at each request, so it
// can name the port, which is known only once the server runs.
//
//   quillfrost-bench-update-server CERT KEY FEED-FILE PACKAGE PORT-FILE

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
        std::cerr << "usage: quillfrost-bench-update-server CERT KEY FEED-FILE PACKAGE PORT-FILE\n";
        return 2;
    }
    httplib::SSLServer server(argv[1], argv[2]);
    std::string feed_file = argv[3];
    auto package = read_whole(argv[4]);
    server.Get(R"(/api/hub/update/.*)", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(*read_whole(feed_file.c_str()), "application/json");
    });
    server.Get("/package/hub.tar.gz", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(package->size(), "application/octet-stream", [package](size_t offset, size_t length, httplib::DataSink& sink) {
            sink.write(package->data() + offset, std::min<size_t>(length, 1 << 20));
            return true;
        });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::ofstream(argv[5]) << port << "\n";
    return server.listen_after_bind() ? 0 : 1;
}
