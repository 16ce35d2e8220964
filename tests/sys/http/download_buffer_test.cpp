/*
 * Checks that downloaded bytes come through memory and onto disk unchanged. Generated bytes go
 * through received, which reserves for the announced length, appends piece by piece and takes the
 * result out as one string; write_download then puts that string into a file that must not exist
 * yet, and read_file brings it back for comparison. The announced length acts as a hint, while the
 * ceiling given to the constructor limits what is kept.
 */
#include "support/minisign_key.hpp"
#include "support/temporary_folder.hpp"
#include "sys/http/download_buffer.hpp"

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
    // Byte 0 is 0, byte 1 is 31 and byte 4096 is 1: 4096 * 31 is a multiple of 256, so without the
    // page number added the pages would be alike.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 4096) & 0xff);
    return bytes;
}

// Appends the bytes in pieces of the given size, as a transfer delivers them.
std::string received(uint64_t announced, const std::string& bytes, size_t piece)
{
    DownloadBuffer buffer;
    buffer.reserve_announced(announced);
    // substr shortens the last piece to what is left. Empty input makes no append, so take is then
    // called on a buffer that received nothing.
    for (size_t offset = 0; offset < bytes.size(); offset += piece)
        EXPECT_EQ(buffer.append(std::string_view(bytes).substr(offset, piece)), Appended::All);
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
    // The last announcement is 2^50 bytes, a pebibyte: reserving for it must not fail the 3 MiB +
    // 1 that really arrive.
    Case const cases[] = {
        { "as announced", 40 * mebibyte + 123, 40 * mebibyte + 123 },
        { "nothing announced", 0, 9 * mebibyte },
        { "more arrives than announced", 33 * mebibyte, 41 * mebibyte + 7 },
        { "far less arrives than announced", uint64_t(1) << 50, 3 * mebibyte + 1 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto bytes = patterned(row.size);
        EXPECT_TRUE(received(row.announced, bytes, 16384) == bytes);
    }
}

TEST(DownloadBuffer, FileHoldsEveryByteAcrossSliceAndPageBoundaries)
{
    TemporaryFolder folder;
    // Pieces of 1 MiB + 5 bytes do not line up with pages: 8 MiB arrives as seven whole pieces and
    // one of 1048541 bytes.
    for (size_t size : { size_t(0), size_t(1), size_t(4095), 8 * mebibyte, 8 * mebibyte + 1, 21 * mebibyte + 4097 }) {
        SCOPED_TRACE(size);
        auto path = folder / ("image-" + std::to_string(size) + ".dmg");
        auto written = write_download(path, received(size, patterned(size), mebibyte + 5));
        ASSERT_TRUE(written) << written.message();
        EXPECT_TRUE(read_file(path) == patterned(size));
    }
}

TEST(DownloadBuffer, KeepsNothingPastItsCeiling)
{
    struct Case {
        const char* name;
        uint64_t ceiling;
        uint64_t announced;
        size_t size;
        size_t piece;
    };
    Case const cases[] = {
        { "exactly the ceiling", 5 * mebibyte, 0, 5 * mebibyte, 65536 },
        { "one byte past it", 5 * mebibyte, 0, 5 * mebibyte + 1, 65536 },
        { "a piece that straddles it", 1000, 0, 5000, 768 },
        { "an announced length past it", 40 * mebibyte, 60 * mebibyte, 41 * mebibyte, 1 * mebibyte + 3 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto bytes = patterned(row.size);
        DownloadBuffer buffer(row.ceiling);
        buffer.reserve_announced(row.announced);
        std::vector<Appended> outcomes;
        for (size_t offset = 0; offset < bytes.size(); offset += row.piece)
            outcomes.push_back(buffer.append(std::string_view(bytes).substr(offset, row.piece)));
        // The division below counts the pieces that end at or before the ceiling: 1000 / 768 is 1,
        // so of the seven pieces of the third case the first reports All and the other six
        // PastCeiling.
        bool const fits = row.size <= row.ceiling;
        // Every piece before the ceiling is kept whole; the one that crosses it, and any after,
        // are past it.
        size_t const whole_pieces = fits ? outcomes.size() : row.ceiling / row.piece;
        for (size_t i = 0; i < outcomes.size(); ++i)
            EXPECT_EQ(outcomes[i], i < whole_pieces ? Appended::All : Appended::PastCeiling) << "piece " << i;
        // The crossing piece is kept up to the ceiling: 768 bytes and then 232 of the next make
        // the 1000.
        EXPECT_TRUE(buffer.take() == bytes.substr(0, std::min<size_t>(row.size, row.ceiling)));
    }
}

TEST(DownloadBuffer, SizesReadAsPeopleWriteThem)
{
    EXPECT_EQ(size_text(uint64_t(4) << 30), "4 GiB");
    EXPECT_EQ(size_text(uint64_t(2) << 30), "2 GiB");
    EXPECT_EQ(size_text(uint64_t(16) << 20), "16 MiB");
    EXPECT_EQ(size_text(1536 * mebibyte), "1536 MiB");
    EXPECT_EQ(size_text(1000), "1000 bytes");
    EXPECT_EQ(size_text(0), "0 bytes");
}

TEST(DownloadBuffer, FileIsMadeAfreshNeverThroughWhatIsPlantedAtItsName)
{
    TemporaryFolder folder;
    auto path = folder / "image.dmg";
    ASSERT_TRUE(write_download(path, std::string(10000, 'a')));
    EXPECT_EQ(read_file(path), std::string(10000, 'a'));

    // Something already at the name, whatever it is, fails the write and is left as it was.
    auto outside = folder / "outside.txt";
    write_file(outside, "not the hub's");
    std::filesystem::create_symlink(outside, folder / "link.dmg");
    // Opening this name with plain creation would follow the link and make nowhere.txt, which is
    // why its absence is checked further down.
    std::filesystem::create_symlink(folder / "nowhere.txt", folder / "dangling.dmg");
    struct Case {
        const char* name;
        std::filesystem::path path;
    } const planted[] = {
        { "a file", path },
        { "a link to a file", folder / "link.dmg" },
        { "a link to nothing", folder / "dangling.dmg" },
    };
    for (auto const& row : planted) {
        auto written = write_download(row.path, "new");
        // A write that succeeds yields the empty string here and so fails the comparison as well;
        // message is read only after a failure.
        EXPECT_EQ(written ? "" : written.message(), "File exists") << row.name;
    }
    EXPECT_EQ(read_file(path), std::string(10000, 'a'));
    EXPECT_EQ(read_file(outside), "not the hub's");
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.txt"));

    auto missing = write_download(folder / "missing" / "image.dmg", "bytes");
    EXPECT_EQ(missing ? "" : missing.message(), "No such file or directory");
}
