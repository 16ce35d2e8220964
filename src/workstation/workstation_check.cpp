/*
 * Answers with a fixed error and runs no probe.
 */
#include "commands/commands.hpp"

namespace quillfrost_hub {

Result<Json> workstation_check(const AppHandle&)
{
    return make_error("This command is not available yet");
}

}
