#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillfrost_hub::testing {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes the bytes as the whole file, making the folders it lies in first.
void write_file(const std::filesystem::path& path, std::string_view content);

}
