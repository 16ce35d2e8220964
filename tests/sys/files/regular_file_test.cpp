/*
 * Checks which paths a size-limited read accepts: regular files up to the limit, reached directly
 * or through a link, and nothing else. Each row makes its own file just before it is read and
 * states the bytes expected, or nullopt for a refusal. The rows share one temporary folder and
 * some link to what an earlier row made, so their order matters.
 */
#include "support/temporary_folder.hpp"
#include "sys/files/regular_file.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillfrost_hub;
using quillfrost_hub::testing::TemporaryFolder;

TEST(ReadSmallRegularFile, GivesTheWholeOfASmallRegularFileAndNothingElse)
{
    TemporaryFolder folder;
    auto write = [&](const char* name, const std::string& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before its path is returned.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    };
    // The limit is inclusive: 16 bytes are read whole and 17 give nothing, not a shortened text.
    constexpr size_t most = 16;
    // make is a function so that a row's file appears when its turn comes. An empty file gives an
    // empty string, which differs from nullopt. The binary texts carry their length of 4, as they
    // would otherwise end at the leading zero byte.
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> make;
        std::optional<std::string> expected;
    } const cases[] = {
        { "empty", [&] { return write("empty", ""); }, "" },
        { "exactly the limit", [&] { return write("limit", std::string(most, 'a')); }, std::string(most, 'a') },
        { "bytes kept as they are", [&] { return write("binary", std::string("\0\xff\r\n", 4)); }, std::string("\0\xff\r\n", 4) },
        { "one byte past the limit", [&] { return write("past", std::string(most + 1, 'a')); }, std::nullopt },
        { "sparse 64 GiB",
            [&] {
                auto path = write("sparse", "");
                // Lengthening the file this way sets its size to 64 GiB without writing that much
                // data, on a file system that supports sparse files.
                EXPECT_EQ(::truncate(path.c_str(), 64LL << 30), 0);
                return path;
            },
            std::nullopt },
        { "missing", [&] { return folder / "missing"; }, std::nullopt },
        { "folder",
            [&] {
                std::filesystem::create_directory(folder / "folder");
                return folder / "folder";
            },
            std::nullopt },
        // Opening it for reading would wait for a writer that never comes.
        { "FIFO",
            [&] {
                EXPECT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
                return folder / "fifo";
            },
            std::nullopt },
        { "link to a FIFO",
            [&] {
                // This needs the FIFO from the row before. Following the link must not get round
                // the check on the kind of file.
                std::filesystem::create_symlink(folder / "fifo", folder / "fifo-link");
                return folder / "fifo-link";
            },
            std::nullopt },
        { "link to an endless device",
            [&] {
                // Reading /dev/zero does not come to an end, so a read without a check or limit
                // would not return.
                std::filesystem::create_symlink("/dev/zero", folder / "zero-link");
                return folder / "zero-link";
            },
            std::nullopt },
        { "link to a small file",
            [&] {
                // This points at the four bytes the "binary" row wrote: a link is accepted when
                // its target is.
                std::filesystem::create_symlink(folder / "binary", folder / "file-link");
                return folder / "file-link";
            },
            std::string("\0\xff\r\n", 4) },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_small_regular_file(c.make(), most), c.expected) << c.name;
}
