/*
 * Reads and writes whole files as raw bytes for the tests.
 */
#include "support/files.hpp"

#include <fstream>
#include <iterator>

namespace quillfrost_hub::testing {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const std::filesystem::path& path, std::string_view content)
{
    std::filesystem::create_directories(path.parent_path());
    // Truncation drops what a longer earlier file held, so only the new content remains.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}
