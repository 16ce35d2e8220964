#pragma once

#include "sys/result.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace quillfrost_hub {

// A download held whole in memory, hundreds of mebibytes, on its way to a file.
//
// Fresh memory is dear: filling it costs a page fault per 4 KiB, and on a virtual machine
// the first touch of each page took longer than the transfer itself. So the room is backed
// by huge pages where the kernel offers them, and another thread faults it in a little
// ahead of the bytes arriving. That thread never touches the contents, and never runs more
// than a few slices ahead, so a false announced length costs at most those few slices more
// than the bytes that really arrive.
class DownloadBuffer {
public:
    DownloadBuffer() = default;
    ~DownloadBuffer();
    DownloadBuffer(const DownloadBuffer&) = delete;
    DownloadBuffer& operator=(const DownloadBuffer&) = delete;

    // Room for the length a response announces, so that appending the body does not move the
    // buffer. The announcement is trusted only up to 1 GiB: a wrong or hostile Content-Length
    // must not make the hub ask for more memory than any download needs; larger bodies grow
    // past it. When the room cannot be had the buffer grows as the bytes arrive.
    void reserve_announced(uint64_t announced_length);
    // Throws std::bad_alloc when memory runs out.
    void append(std::string_view bytes);
    // The bytes received; the buffer is empty afterwards.
    std::string take();

private:
    void stop_prefault();

    std::string m_bytes;
    std::atomic<size_t> m_filled { 0 };
    std::jthread m_prefault;
};

// Writes downloaded bytes to a new or truncated file and gives their memory back slice by
// slice as the slices are written, so that the file's cached pages can reuse that memory
// instead of the system finding as much again. The error is the operating system's
// description.
Result<void> write_download(const std::filesystem::path& path, std::string bytes);

}
