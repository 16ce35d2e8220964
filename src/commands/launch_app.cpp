/*
 * Wraps open_installed as a command: errors pass through, and success answers null because a
 * launch has no data.
 */
#include "commands/commands.hpp"
#include "commands/launch.hpp"

namespace quillfrost_hub {

Result<Json> launch_app(const AppHandle& app, const std::string& app_id)
{
    auto opened = open_installed(app, app_id);
    if (!opened)
        return opened.error();
    return Json(nullptr);
}

}
