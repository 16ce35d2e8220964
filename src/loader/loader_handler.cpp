#include "loader/loader_handler.hpp"

#include "app/channel.hpp"
#include "commands/launch.hpp"
#include "commands/offline_apps.hpp"
#include "loader/icons.hpp"
#include "loader/reply.hpp"
#include "loader/start_page.hpp"

#include <string_view>

namespace quillfrost_hub::loader {

namespace {

constexpr std::string_view open_prefix = "open/";
constexpr std::string_view icon_prefix = "icon/";

shell::SchemeResponse open_route(const AppHandle& app, std::string_view app_id)
{
    // The id is taken as the raw bytes of the path: an id that needs percent-encoding is not one
    // of ours, and decoding would let "%2F" or "%2E%2E" reach the catalogue as something else.
    auto opened = open_installed(app, std::string(app_id));
    Json body = Json::object();
    if (opened) {
        body["ok"] = true;
        return reply(200, "application/json", to_compact_json(body));
    }
    body["message"] = opened.message();
    body["ok"] = false;
    return reply(409, "application/json", to_compact_json(body));
}

shell::SchemeResponse refused_open()
{
    Json body = Json::object();
    body["message"] = "Only the hub's own page can open apps";
    body["ok"] = false;
    return reply(403, "application/json", to_compact_json(body));
}

shell::SchemeResponse icon_route(std::string_view id)
{
    if (auto icon = app_icon(id))
        return reply(200, "image/svg+xml", std::string(*icon));
    return reply(404, "text/plain", "No such icon");
}

shell::SchemeResponse start_page(const AppHandle& app)
{
    auto remote = remote_url_or_default(app.remote_url, app.settings());
    return reply(200, "text/html; charset=utf-8", fill_start_page(start_page_template(), remote, offline_apps(app)));
}

}

shell::SchemeResponse respond(const AppHandle& app, const shell::SchemeRequest& request)
{
    std::string_view route = request.path;
    while (route.starts_with('/'))
        route.remove_prefix(1);
    if (route.starts_with(open_prefix)) {
        // An image, a fetch or a frame of any other page would otherwise start apps at will.
        if (request.requester != shell::SchemeRequester::SchemePageOfMainWindow)
            return refused_open();
        return open_route(app, route.substr(open_prefix.size()));
    }
    if (route.starts_with(icon_prefix))
        return icon_route(route.substr(icon_prefix.size()));
    return start_page(app);
}

}
