#pragma once

#include "sys/process/joining_thread.hpp"
#include "sys/result.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace quillfrost_hub {

// Bodies that are only read as text (an error answer, a detached signature) are cut here:
// real ones are a few hundred bytes, and a hostile server must not fill memory through them.
inline constexpr uint64_t text_body_ceiling = uint64_t(4) << 20;

// Room a DownloadBuffer keeps free past the bytes it holds, whatever its ceiling: a text reader
// that reads a little past the end (the JSON parser reads up to 64 bytes past) then reads the
// body where it is instead of copying it first.
inline constexpr size_t download_buffer_spare_room = 64;

// What became of the bytes offered to a DownloadBuffer.
enum class Appended {
    All,
    // Only the bytes that fit under the ceiling were kept.
    PastCeiling,
    // Memory ran out: none of them were kept.
    OutOfMemory,
};

// What a body's append is refused with, in the words of the caller that knows what the body is.
struct AppendRefusals {
    std::string past_ceiling; // "the update package is larger than 1 GiB, the most the hub accepts"
    std::string out_of_memory; // "not enough memory for the update package"
};

// Nothing when every byte was kept; otherwise the refusal that says why not.
Result<void> append_result(Appended appended, const AppendRefusals& refusals);

// A download held whole in memory, hundreds of mebibytes, on its way to a file.
//
// Fresh memory is dear: filling it costs a page fault per 4 KiB, and on a virtual machine
// the first touch of each page took longer than the transfer itself. So the room is backed
// by huge pages where the kernel offers them, and another thread faults it in a little
// ahead of the bytes arriving. That thread never touches the contents, and never runs more
// than a few slices ahead, so a false announced length costs at most those few slices more
// than the bytes that really arrive.
//
// Every body the hub holds in memory goes through one of these, with a ceiling: the most that
// body may hold (gibibytes for a disk image, mebibytes for a text). Nothing past the ceiling
// is kept, and running out of memory is an answer, not an exception.
class DownloadBuffer {
public:
    explicit DownloadBuffer(uint64_t ceiling = std::numeric_limits<uint64_t>::max());
    ~DownloadBuffer();
    DownloadBuffer(const DownloadBuffer&) = delete;
    DownloadBuffer& operator=(const DownloadBuffer&) = delete;

    // Room for the length a response announces, so that appending the body does not move the
    // buffer. The announcement is trusted only up to 1 GiB: a wrong or hostile Content-Length
    // must not make the hub ask for more memory than any download needs; larger bodies grow
    // past it. When the room cannot be had the buffer grows as the bytes arrive.
    void reserve_announced(uint64_t announced_length);
    // Keeps the bytes, or as many of them as fit under the ceiling.
    [[nodiscard]] Appended append(std::string_view bytes);
    uint64_t ceiling() const { return m_ceiling; }
    size_t size() const { return m_bytes.size(); }
    // The bytes received; the buffer is empty afterwards.
    std::string take();

private:
    void stop_prefault();

    uint64_t m_ceiling;
    std::string m_bytes;
    std::atomic<size_t> m_filled { 0 };
    JoiningThread m_prefault;
};

// A ceiling as people read it: "4 GiB", "16 MiB", "1000 bytes".
std::string size_text(uint64_t bytes);

// Writes downloaded bytes to a new file and gives their memory back slice by
// slice as the slices are written, so that the file's cached pages can reuse that memory
// instead of the system finding as much again. The file is made afresh and never through a
// link: in a folder that others can write to, a file or link planted at the name would
// otherwise receive the bytes or send them elsewhere. The error is the operating system's
// description.
Result<void> write_download(const std::filesystem::path& path, std::string bytes);

}
