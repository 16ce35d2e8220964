#include "sys/files/path_exchange.hpp"

#include "sys/platform_choice.hpp"

#include <cstdio>
#include <fcntl.h>

namespace quillfrost_hub {

bool exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second)
{
#if QUILLFROST_LINUX_CALLS && defined(RENAME_EXCHANGE)
    return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
#elif defined(__APPLE__)
    return ::renamex_np(first.c_str(), second.c_str(), RENAME_SWAP) == 0;
#else
    // POSIX renames only one way. Two renames through a third name would leave a moment, and
    // after a crash a lasting state, with one of the two names empty; the caller's own
    // fallback does the same but knows which name may be left empty and how to put it back.
    (void)first;
    (void)second;
    return false;
#endif
}

}
