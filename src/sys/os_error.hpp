#pragma once

#include <string>
#include <system_error>

namespace quillfrost_hub {

// The operating system's own description of an error number, as the error texts quote it
// ("No such file or directory").
inline std::string os_description(int error_number)
{
    return std::system_category().message(error_number);
}

}
