// The text search that reads an installed bundle's version out of its Info.plist.

#include "commands/discovery.hpp"

#include <cstdlib>

using namespace quillfrost_hub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto version = version_from_info_plist(text);
    // Whatever is found was in the text; nothing found reads as the unknown version.
    if (version != unknown_version && text.find(version) == std::string_view::npos)
        std::abort();
    return 0;
}
