#pragma once

#include <filesystem>
#include <string_view>

namespace quillfrost_hub {

// folder / "{base}-{process id}-{nanoseconds since the Unix epoch}". The clock is read at
// every call, so two calls in a row give two names.
std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view base);

}
