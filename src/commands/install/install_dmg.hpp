#pragma once

#include "commands/install/install_tools.hpp"
#include "sys/result.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quillfrost_hub {

// Installs "{name}.app" from a disk image: saves the image in the working folder, attaches it
// read-only there, copies the bundle to a hidden staged name in the destination, detaches,
// checks the publisher's signature, clears the quarantine attribute and swaps the copy into
// place. On failure the destination holds what it held before. The image is taken over: its
// memory is given back while it is saved. `before_replacing`, when given, is asked last, just
// before the installed bundle is replaced; its failure ends the installation with that failure.
using ReplacementCheck = std::function<Result<void>()>;

Result<void> install_dmg(const std::filesystem::path& working_folder, const std::filesystem::path& destination,
    std::string_view name, std::string image, const InstallTools& tools, const ReplacementCheck& before_replacing = {});

}
