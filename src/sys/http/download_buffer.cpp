#include "sys/http/download_buffer.hpp"

#include "sys/os_error.hpp"
#include "sys/platform_choice.hpp"
#include "sys/process/file_descriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace quillfrost_hub {

namespace {

constexpr uint64_t largest_reservation = uint64_t(1) << 30;
constexpr size_t slice_size = size_t(8) << 20;
// Below this a second thread costs more than the page faults it saves.
constexpr size_t smallest_prefaulted_buffer = 4 * slice_size;
// Written to the filled count to send the prefaulting thread home.
constexpr size_t stop_prefaulting = std::numeric_limits<size_t>::max();

uintptr_t round_down(uintptr_t address, uintptr_t alignment)
{
    return address & ~(alignment - 1);
}
uintptr_t round_up(uintptr_t address, uintptr_t alignment)
{
    return round_down(address + alignment - 1, alignment);
}
uintptr_t page_size()
{
    return static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
}

#if QUILLFROST_LINUX_CALLS && defined(MADV_HUGEPAGE)
// Only whole, aligned huge pages inside the allocation can be backed by one.
void advise_huge_pages(char* data, size_t size)
{
    constexpr uintptr_t huge_page_size = uintptr_t(2) << 20;
    auto begin = round_up(reinterpret_cast<uintptr_t>(data), huge_page_size);
    auto end = round_down(reinterpret_cast<uintptr_t>(data) + size, huge_page_size);
    if (end <= begin)
        return;
    // Advice only: where huge pages are turned off the buffer simply keeps small ones.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
#else
// Elsewhere huge pages come only from how memory is mapped, never from advice afterwards.
void advise_huge_pages(char*, size_t) { }
#endif

#if QUILLFROST_LINUX_CALLS && defined(MADV_POPULATE_WRITE)
constexpr bool can_prefault = true;
// How far the prefaulting thread may run ahead of the bytes received, in slices.
constexpr size_t slices_ahead = 4;

// Faults in, slice by slice, the whole pages of [data, data + size), waiting whenever it is
// the given number of slices ahead of the filled count. Faulting in writes no byte, so the
// filling thread may overtake it freely.
void prefault(char* data, size_t size, const std::atomic<size_t>& filled)
{
    auto const start = reinterpret_cast<uintptr_t>(data);
    auto const first = round_up(start, page_size());
    auto const last = round_down(start + size, page_size());
    for (auto address = first; address < last;) {
        auto seen = filled.load(std::memory_order_acquire);
        if (seen == stop_prefaulting)
            return;
        if (address - start >= seen + slices_ahead * slice_size) {
            filled.wait(seen, std::memory_order_acquire);
            continue;
        }
        auto length = std::min<uintptr_t>(slice_size, last - address);
        // A kernel without this advice refuses it; the filling thread then faults as usual.
        if (::madvise(reinterpret_cast<void*>(address), length, MADV_POPULATE_WRITE) != 0)
            return;
        address += length;
    }
}
#else
// No other system faults pages in on advice: the filling thread faults them as it writes.
constexpr bool can_prefault = false;
void prefault(char*, size_t, const std::atomic<size_t>&) { }
#endif

// Hands back the pages lying wholly inside [begin, end): a page at either end may hold bytes
// that are not ours, such as the allocator's bookkeeping. Returns where the next release
// should begin.
char* release_pages(char* begin, char* end)
{
    auto first = round_up(reinterpret_cast<uintptr_t>(begin), page_size());
    auto last = round_down(reinterpret_cast<uintptr_t>(end), page_size());
    if (last <= first)
        return begin;
        // The bytes released are never read again, so each form may drop or zero them.
#if QUILLFROST_LINUX_CALLS
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#elif defined(__APPLE__)
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_FREE);
#else
    // Advice only: some systems (glibc among them) keep the pages until the buffer is freed.
    (void)::posix_madvise(reinterpret_cast<void*>(first), last - first, POSIX_MADV_DONTNEED);
#endif
    return reinterpret_cast<char*>(last);
}

}

DownloadBuffer::DownloadBuffer(uint64_t ceiling)
    : m_ceiling(ceiling)
{
}

DownloadBuffer::~DownloadBuffer()
{
    stop_prefault();
}

void DownloadBuffer::reserve_announced(uint64_t announced_length)
{
    stop_prefault();
    try {
        m_bytes.reserve(
            static_cast<size_t>(std::min({ announced_length, largest_reservation, m_ceiling })) + download_buffer_spare_room);
    } catch (const std::exception&) {
        return;
    }
    advise_huge_pages(m_bytes.data(), m_bytes.capacity());
    if (!can_prefault || m_bytes.capacity() < smallest_prefaulted_buffer)
        return;
    m_filled.store(m_bytes.size(), std::memory_order_release);
    auto started = JoiningThread::start(
        [data = m_bytes.data(), capacity = m_bytes.capacity(), &filled = m_filled] { prefault(data, capacity, filled); });
    // Without a thread to spare the filling thread takes the page faults itself.
    if (started)
        m_prefault = std::move(*started);
}

Appended DownloadBuffer::append(std::string_view bytes)
{
    auto const room = m_ceiling - std::min<uint64_t>(m_ceiling, m_bytes.size());
    auto const kept = bytes.substr(0, static_cast<size_t>(std::min<uint64_t>(room, bytes.size())));
    auto const needed = m_bytes.size() + kept.size();
    if (needed + download_buffer_spare_room > m_bytes.capacity()) {
        // Growing moves the bytes: the prefaulting thread must not follow the old block.
        stop_prefault();
        // Grow by half again as the string itself would, but never past the ceiling; when
        // that much cannot be had, a smaller step may still be, before memory counts as gone.
        auto const size = static_cast<uint64_t>(m_bytes.size());
        uint64_t const steps[] = { std::max<uint64_t>(needed, size + size / 2), std::max<uint64_t>(needed, size + size / 8) };
        bool grown = false;
        for (auto step : steps) {
            try {
                m_bytes.reserve(static_cast<size_t>(std::min(step, m_ceiling)) + download_buffer_spare_room);
                grown = true;
                break;
            } catch (const std::exception&) {
                // std::bad_alloc, or std::length_error past what a string can hold.
            }
        }
        if (!grown)
            return Appended::OutOfMemory;
    }
    auto const before = m_bytes.size();
    m_bytes.append(kept);
    if (m_prefault.joinable()) {
        m_filled.store(m_bytes.size(), std::memory_order_release);
        // Waking the thread on every chunk would cost a system call each; it only needs to hear
        // when a whole slice more has arrived.
        if (before / slice_size != m_bytes.size() / slice_size)
            m_filled.notify_one();
    }
    return kept.size() == bytes.size() ? Appended::All : Appended::PastCeiling;
}

std::string DownloadBuffer::take()
{
    stop_prefault();
    return std::move(m_bytes);
}

void DownloadBuffer::stop_prefault()
{
    if (!m_prefault.joinable())
        return;
    m_filled.store(stop_prefaulting, std::memory_order_release);
    m_filled.notify_one();
    // Faulting in is only a head start: however the thread ended, the filling thread faults
    // whatever pages are left.
    (void)m_prefault.join();
}

Result<void> append_result(Appended appended, const AppendRefusals& refusals)
{
    switch (appended) {
    case Appended::All:
        return {};
    case Appended::PastCeiling:
        return make_error(refusals.past_ceiling);
    case Appended::OutOfMemory:
        break;
    }
    return make_error(refusals.out_of_memory);
}

std::string size_text(uint64_t bytes)
{
    constexpr uint64_t mebibyte = uint64_t(1) << 20;
    constexpr uint64_t gibibyte = uint64_t(1) << 30;
    if (bytes != 0 && bytes % gibibyte == 0)
        return std::to_string(bytes / gibibyte) + " GiB";
    if (bytes != 0 && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

Result<void> write_download(const std::filesystem::path& path, std::string bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return make_error(os_description(errno));
    char* unreleased = bytes.data();
    for (size_t offset = 0; offset < bytes.size(); offset += slice_size) {
        auto slice = std::min(slice_size, bytes.size() - offset);
        auto written = write_all(fd, std::string_view(bytes.data() + offset, slice));
        if (!written) {
            ::close(fd);
            return written;
        }
        unreleased = release_pages(unreleased, bytes.data() + offset + slice);
    }
    if (::close(fd) != 0)
        return make_error(os_description(errno));
    return {};
}

}
