/*
 * Joins version and build stamp: "1.2.0" and "77" give "1.2.0|77".
 */
#include "commands/commands.hpp"

namespace quillfrost_hub {

std::string get_build_id(const BuildSettings& settings)
{
    return settings.version + "|" + settings.build_stamp;
}

}
