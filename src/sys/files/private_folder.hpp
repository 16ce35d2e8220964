#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillfrost_hub {

// A fresh folder named after the prefix with six random characters added, readable and
// writable by this user alone. None when it cannot be made, with the error number, which
// callers tell apart (a folder that refuses it is not a full disk).
std::optional<std::filesystem::path> make_private_folder(const std::string& prefix, int& error_number);

}
