#pragma once

// What the benchmarks' stand-in HTTPS servers share: files read whole at start, large bodies
// sent in 1 MiB pieces, and the port, chosen by the system, written to a file for the script.

#include <algorithm>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <sstream>
#include <string>

namespace quillfrost_bench {

inline std::shared_ptr<const std::string> read_whole(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return std::make_shared<const std::string>(content.str());
}

inline void send_bytes(httplib::Response& response, std::shared_ptr<const std::string> bytes, const char* content_type)
{
    auto size = bytes->size();
    response.set_content_provider(
        size, content_type, [bytes = std::move(bytes)](size_t offset, size_t length, httplib::DataSink& sink) {
            sink.write(bytes->data() + offset, std::min<size_t>(length, 1 << 20));
            return true;
        });
}

// Listens on 127.0.0.1 until killed; the exit status is 1 when the server cannot start.
inline int serve_on_any_port(httplib::SSLServer& server, const char* port_file)
{
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::ofstream(port_file) << port << "\n";
    return server.listen_after_bind() ? 0 : 1;
}

}
