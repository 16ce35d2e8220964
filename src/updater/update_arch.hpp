#pragma once

#include "sys/processor.hpp"

#include <string_view>

namespace quillfrost_hub::updater {

// The processor's word in the update feed's URL and platform keys ("darwin-aarch64-app"):
// the maker's server names Apple silicon "aarch64", not "arm64".
constexpr std::string_view update_arch(Processor processor = build_processor())
{
    return processor == Processor::Arm64 ? "aarch64" : "x86_64";
}

}
