/*
 * Checks that a download comes out of the buffer and reaches the disk byte for byte. A patterned
 * text is fed in pieces, as a transfer would do it, then taken out whole and compared, either
 * directly or after a trip through a file. The announced length is varied apart from the real one,
 * because it may be missing or wrong.
 */
#include "support/minisign_key.hpp"
#include "support/temporary_folder.hpp"
#include "sys/download_buffer.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

constexpr size_t mebibyte = size_t(1) << 20;

// Bytes that differ from page to page and within a page, so that a piece written twice,
// skipped, or given back before it was written shows up.
std::string patterned(size_t size)
{
    std::string bytes(size, '\0');
    // The first term changes from byte to byte and the second adds one with each 4096-byte page:
    // byte 0 is 0 and byte 4096 is 1, so two neighbouring pages differ.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 4096) & 0xff);
    return bytes;
}

// Appends the bytes in pieces of the given size, as a transfer delivers them.
std::string received(uint64_t announced, const std::string& bytes, size_t piece)
{
    DownloadBuffer buffer;
    buffer.reserve_announced(announced);
    // substr cuts the last piece to what is left, and empty input appends nothing.
    for (size_t offset = 0; offset < bytes.size(); offset += piece)
        buffer.append(std::string_view(bytes).substr(offset, piece));
    return buffer.take();
}

}

TEST(DownloadBuffer, KeepsEveryByteWhateverTheAnnouncedLength)
{
    struct Case {
        const char* name;
        uint64_t announced;
        size_t size;
    };
    // The last case announces 1 PiB and delivers about 3 MiB, so the announcement must not decide
    // whether the download succeeds.
    Case const cases[] = {
        { "as announced", 40 * mebibyte + 123, 40 * mebibyte + 123 },
        { "nothing announced", 0, 9 * mebibyte },
        { "more arrives than announced", 33 * mebibyte, 41 * mebibyte + 7 },
        { "far less arrives than announced", uint64_t(1) << 50, 3 * mebibyte + 1 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto bytes = patterned(row.size);
        // A plain comparison keeps a failure from printing megabytes of bytes.
        EXPECT_TRUE(received(row.announced, bytes, 16384) == bytes);
    }
}

TEST(DownloadBuffer, FileHoldsEveryByteAcrossSliceAndPageBoundaries)
{
    TemporaryFolder folder;
    // The sizes sit on and just beside boundaries, with an empty file among them. Pieces of 1 MiB
    // and 5 bytes keep the appends from lining up with pages.
    for (size_t size : { size_t(0), size_t(1), size_t(4095), 8 * mebibyte, 8 * mebibyte + 1, 21 * mebibyte + 4097 }) {
        SCOPED_TRACE(size);
        auto path = folder / "image.dmg";
        auto written = write_download(path, received(size, patterned(size), mebibyte + 5));
        ASSERT_TRUE(written) << written.message();
        EXPECT_TRUE(read_file(path) == patterned(size));
    }
}

TEST(DownloadBuffer, FileIsTruncatedAndTheSystemsErrorReported)
{
    TemporaryFolder folder;
    auto path = folder / "image.dmg";
    ASSERT_TRUE(write_download(path, std::string(10000, 'a')));
    // Without truncation the file would keep 9997 of the old bytes after "new".
    ASSERT_TRUE(write_download(path, "new"));
    EXPECT_EQ(read_file(path), "new");

    auto missing = write_download(folder / "missing" / "image.dmg", "bytes");
    // A success gives an empty text here, so it fails the comparison too.
    EXPECT_EQ(missing ? "" : missing.message(), "No such file or directory");
}
