#include "commands/commands.hpp"

namespace quillfrost_hub {

Result<void> show_offline(const AppHandle&, const std::optional<std::string>&)
{
    return make_error("This command is not available yet");
}

}
