#include "commands/commands.hpp"

namespace quillfrost_hub {

Result<Json> get_installed_apps(const AppHandle&)
{
    return make_error("This command is not available yet");
}

}
