#include "commands/commands.hpp"

namespace quillfrost_hub {

Result<Json> launch_app(const AppHandle&, const std::string&)
{
    return make_error("This command is not available yet");
}

}
