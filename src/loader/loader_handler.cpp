#include "loader/loader_handler.hpp"

#include "commands/channel.hpp"

namespace quillfrost_hub::loader {

shell::SchemeResponse respond(const AppHandle& app, const std::string&)
{
    auto remote = remote_url_or_default(app.remote_url, app.settings());
    auto page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quillfrost</title></head>"
                "<body style=\"background:#0c2119;color:#fff\"><p>Connecting...</p><script>location.href = '"
        + remote + "';</script></body></html>";
    return { 200, "text/html; charset=utf-8", page, { { "content-type", "text/html; charset=utf-8" }, { "cache-control", "no-store" } } };
}

}
