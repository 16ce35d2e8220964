#include "commands/commands.hpp"

namespace quillfrost_hub {

Result<Json> check_updates(const AppHandle&, const std::optional<std::string>&)
{
    return make_error("This command is not available yet");
}

Result<Json> get_hub_version(const AppHandle&, const std::optional<std::string>&)
{
    return make_error("This command is not available yet");
}

Result<Json> install_hub_update(const AppHandle&, const std::optional<std::string>&)
{
    return make_error("This command is not available yet");
}

}
