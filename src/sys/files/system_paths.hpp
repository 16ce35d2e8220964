#pragma once

#include "sys/result.hpp"

#include <filesystem>
#include <string>

namespace quillfrost_hub {

// The path of the program file this process runs, as the system knows it.
Result<std::filesystem::path> running_executable_path();

// Where each system keeps an application's per-user data.
enum class DataFolderConvention {
    FreeDesktop, // $XDG_DATA_HOME/{identifier}, else ~/.local/share/{identifier}
    MacOS, // ~/Library/Application Support/{identifier}
};

// The convention of the system the hub was built for.
DataFolderConvention native_data_folder_convention();

// The per-user data folder named after the identifier, from the environment's values (each
// may be null); only absolute values count. Fails when there is no home folder to start from.
Result<std::filesystem::path> user_data_folder(
    DataFolderConvention convention, const char* home, const char* data_home, const std::string& identifier);

// The same for this process's own environment and system.
Result<std::filesystem::path> user_data_folder(const std::string& identifier);

}
