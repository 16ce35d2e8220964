/*
 * Builds the error texts and the channel event name, and gives Shell its defaults: a channel
 * message goes out as an ordinary event, and long work gets an object that does nothing.
 */
#include "shell/shell.hpp"

namespace quillfrost_hub::shell {

std::string unknown_command_error(std::string_view command)
{
    return "Command " + std::string(command) + " not found";
}

std::string permission_error(std::string_view command)
{
    return "Command " + std::string(command) + " not allowed: the page is not a local page of the main window";
}

std::string arguments_error(std::string_view command, std::string_view reason)
{
    return "invalid args for command `" + std::string(command) + "`: " + std::string(reason);
}

void Shell::send_to_channel(uint64_t channel_id, const std::string& payload_json)
{
    emit(channel_event_name(channel_id), payload_json);
}

std::unique_ptr<LongWork> Shell::begin_long_work(const std::string&)
{
    // An empty LongWork and not null, so callers hold and drop it as they would any other.
    return std::make_unique<LongWork>();
}

std::string channel_event_name(uint64_t channel_id)
{
    return "channel:" + std::to_string(channel_id);
}

}
