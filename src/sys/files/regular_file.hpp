#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quillfrost_hub {

// The whole content of a regular file that holds at most `most` bytes, for the small files the
// hub reads but does not control. Absent when the path cannot be opened, is not a regular file
// (a FIFO, a device or a folder in its place, reached directly or through a symbolic link),
// cannot be read, or holds more than `most` bytes. Never blocks waiting for a writer.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, size_t most);

// Why `read_small_regular_file(path, most)` gave nothing, for a message that names the file:
// the system's description when it cannot be reached, or what it is in place of a regular file
// of at most `most` bytes. Never blocks waiting for a writer either.
std::string small_regular_file_problem(const std::filesystem::path& path, size_t most);

}
