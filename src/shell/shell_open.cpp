#include "shell/shell_open.hpp"

#include "sys/process.hpp"

#include <regex>

namespace quillfrost_hub::shell {

bool may_open_with_system_handler(const std::string& address)
{
    static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(address, allowed);
}

Result<void> open_with_system_handler(const std::string& address)
{
    if (!may_open_with_system_handler(address))
        return make_error("Not allowed to open this address with the system handler: " + address);
#ifdef __APPLE__
    ProcessOptions options { "open", { address }, ChildStreams::Inherit };
#else
    ProcessOptions options { "xdg-open", { address }, ChildStreams::Inherit };
#endif
    auto opened = spawn_detached(options);
    if (!opened)
        return make_error("Failed to open " + address + ": " + opened.message());
    return {};
}

}
