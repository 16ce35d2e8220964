#include "support/minisign_key.hpp"
#include "support/temporary_folder.hpp"
#include "sys/large_buffer.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// Bytes that differ from page to page and within a page, so that a slice written twice,
// skipped, or given back before it was written shows up in the file.
std::string patterned(size_t size)
{
    std::string bytes;
    reserve_large_buffer(bytes, size);
    for (size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((i * 31 + i / 4096) & 0xff));
    return bytes;
}

}

TEST(LargeBuffer, FileHoldsEveryByteAcrossSliceAndPageBoundaries)
{
    constexpr size_t mebibyte = size_t(1) << 20;
    TemporaryFolder folder;
    for (size_t size : { size_t(0), size_t(1), size_t(4095), 8 * mebibyte, 8 * mebibyte + 1, 21 * mebibyte + 4097 }) {
        SCOPED_TRACE(size);
        auto path = folder / "image.dmg";
        auto written = write_large_buffer(path, patterned(size));
        ASSERT_TRUE(written) << written.message();
        EXPECT_TRUE(read_file(path) == patterned(size));
    }
}

TEST(LargeBuffer, TruncatesAnOlderFileAndReportsTheSystemsError)
{
    TemporaryFolder folder;
    auto path = folder / "image.dmg";
    ASSERT_TRUE(write_large_buffer(path, std::string(10000, 'a')));
    ASSERT_TRUE(write_large_buffer(path, "new"));
    EXPECT_EQ(read_file(path), "new");

    auto missing = write_large_buffer(folder / "missing" / "image.dmg", "bytes");
    EXPECT_EQ(missing ? "" : missing.message(), "No such file or directory");
}
