#include "commands/commands.hpp"

namespace quillfrost_hub {

Result<Json> install_app(const AppHandle&, const std::string&, const std::optional<std::string>&, const std::optional<std::string>&)
{
    return make_error("This command is not available yet");
}

}
