#pragma once

#include "app/app_handle.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillfrost_hub::workstation {

// 16 bytes as the 8-4-4-4-12 text of a UUID, in lower case.
std::string format_uuid(const std::array<uint8_t, 16>& bytes);

// 36 characters: hyphens at 8, 13, 18 and 23, hexadecimal digits of either case elsewhere.
bool is_device_id(std::string_view text);

// The identifier kept in "device-id" in the folder, created there when missing or damaged.
// Absent when none is stored and none can be stored: a fresh one that was not written would
// change on every report.
std::optional<std::string> device_id_in(const std::filesystem::path& data_dir);

// The same, in the hub's application data directory.
std::optional<std::string> device_id(const AppHandle& app);

}
