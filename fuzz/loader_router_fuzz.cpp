// Paths of the `loader` scheme, as any page in the window may request them.

#include "fuzz_hub.hpp"
#include "loader/loader_handler.hpp"

#include <cstdlib>

using namespace quillfrost_hub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path(reinterpret_cast<const char*>(data), size);
    if (path.empty())
        path = "/";
    auto response = loader::respond(
        fuzzing::fuzz_hub().app(), shell::SchemeRequest { path, shell::SchemeRequester::SchemePageOfMainWindow });
    if (response.status != 200 && response.status != 404 && response.status != 409)
        std::abort();
    if (response.content_type.empty())
        std::abort();
    fuzzing::fuzz_hub().tasks().wait_until_idle();
    return 0;
}
