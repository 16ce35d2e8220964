// Every system but the Mac has no translocation. The Mac's form is in translocation_apple.cpp.
#if !defined(__APPLE__)

#include "sys/files/translocation.hpp"

namespace quillfrost_hub {

std::optional<bool> system_says_translocated(const std::filesystem::path&)
{
    return std::nullopt;
}

}

#endif
