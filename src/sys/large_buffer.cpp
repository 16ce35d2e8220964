#include "sys/large_buffer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace quillfrost_hub {

namespace {

constexpr size_t write_slice = size_t(8) << 20;

uintptr_t round_down(uintptr_t address, uintptr_t alignment) { return address & ~(alignment - 1); }
uintptr_t round_up(uintptr_t address, uintptr_t alignment) { return round_down(address + alignment - 1, alignment); }

#ifdef MADV_HUGEPAGE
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
void advise_huge_pages(char*, size_t) { }
#endif

// Hands back the pages lying wholly inside [begin, end): a page at either end may hold bytes
// that are not ours, such as the allocator's bookkeeping. Returns where the next release
// should begin.
char* release_pages(char* begin, char* end)
{
#ifdef __linux__
    auto page_size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto first = round_up(reinterpret_cast<uintptr_t>(begin), page_size);
    auto last = round_down(reinterpret_cast<uintptr_t>(end), page_size);
    if (last <= first)
        return begin;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    return reinterpret_cast<char*>(last);
#else
    (void)end;
    return begin;
#endif
}

std::string os_description(int error_number) { return std::system_category().message(error_number); }

Result<void> write_all(int fd, const char* data, size_t size)
{
    while (size != 0) {
        auto written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return make_error(os_description(errno));
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return {};
}

}

void reserve_large_buffer(std::string& buffer, size_t size)
{
    buffer.reserve(size);
    advise_huge_pages(buffer.data(), buffer.capacity());
}

Result<void> write_large_buffer(const std::filesystem::path& path, std::string buffer)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return make_error(os_description(errno));
    char* unreleased = buffer.data();
    for (size_t offset = 0; offset < buffer.size(); offset += write_slice) {
        auto slice = std::min(write_slice, buffer.size() - offset);
        auto written = write_all(fd, buffer.data() + offset, slice);
        if (!written) {
            ::close(fd);
            return written;
        }
        unreleased = release_pages(unreleased, buffer.data() + offset + slice);
    }
    if (::close(fd) != 0)
        return make_error(os_description(errno));
    return {};
}

}
