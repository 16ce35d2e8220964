/*
 * Creates a uniquely named folder through mkdtemp and hands back errno on failure.
 */
#include "sys/files/private_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace quillfrost_hub {

std::optional<std::filesystem::path> make_private_folder(const std::string& prefix, int& error_number)
{
    // mkdtemp rewrites the X's in place, hence a copy.
    auto pattern = prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_number = errno;
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}

}
