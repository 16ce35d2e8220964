#pragma once

#include "sys/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace quillfrost_hub {

// A download held whole in memory, hundreds of mebibytes, that ends up in a file.
//
// Reserves room for it and asks the kernel to back it with huge pages where it can: filling
// fresh small pages costs one page fault per 4 KiB, which on a virtual machine took longer
// than the transfer itself. Throws std::bad_alloc as std::string::reserve does.
void reserve_large_buffer(std::string& buffer, size_t size);

// Writes the buffer to a new or truncated file and gives its memory back slice by slice as
// the slices are written, so that the file's cached pages can reuse that memory instead of
// the system finding as much again. The buffer is left empty. The error is the operating
// system's description.
Result<void> write_large_buffer(const std::filesystem::path& path, std::string buffer);

}
