#include "shell/shell.hpp"

#include <cstdlib>

namespace quillfrost_hub::shell {

std::string unknown_command_error(std::string_view command)
{
    return "Command " + std::string(command) + " not found";
}

std::string permission_error(std::string_view command)
{
    return "Command " + std::string(command) + " not allowed: the page is not a local page of the main window";
}

void Shell::send_to_channel(uint64_t channel_id, const std::string& payload_json) { emit(channel_event_name(channel_id), payload_json); }

std::string channel_event_name(uint64_t channel_id) { return "channel:" + std::to_string(channel_id); }

Result<std::filesystem::path> default_app_data_dir(const std::string& bundle_identifier)
{
    if (auto const* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/')
        return std::filesystem::path(data_home) / bundle_identifier;
    if (auto const* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share" / bundle_identifier;
    return make_error("unknown path: no home directory");
}

}
