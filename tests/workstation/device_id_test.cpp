/*
 * Checks how a device identifier is written, recognised and kept in a file called device-id. The
 * first two tests feed bytes and texts to the pure functions; the others call device_id_in on a
 * fresh temporary folder and compare its answer with what is on disk. A readable identifier is
 * returned trimmed and its file left alone, a missing or damaged one is replaced by a new
 * lower-case version 4 identifier, and a place that can't be written gives no identifier at all.
 */
#include "stand_in_root.hpp"
#include "support/files.hpp"
#include "workstation/device_id.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace quillfrost_hub::workstation;
using quillfrost_hub::testing::read_file;
using quillfrost_hub::testing::TemporaryFolder;
using quillfrost_hub::testing::write_file;

namespace {

// The shape is checked before the indexing, so positions 14 and 19 exist when they are read.
// Counting 8 digits, a hyphen, 4 digits and a hyphen puts the version digit at 14; four more
// digits and a hyphen put the variant digit at 19.
bool is_new_lower_case_v4(const std::string& id)
{
    auto lower = id.find_first_of("ABCDEF") == std::string::npos;
    return is_device_id(id) && lower && id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

}

TEST(DeviceId, FormatUuidWritesLowerCaseGroups)
{
    // These bytes already carry version 4 (0x46) and a matching variant (0x88), so the text
    // follows them one for one: 0x46 0x77 becomes the group 4677.
    std::array<uint8_t, 16> bytes { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x46, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF };
    EXPECT_EQ(format_uuid(bytes), "00112233-4455-4677-8899-aabbccddeeff");
}

// Upper case, version 1 and variant C pass, which is why is_new_lower_case_v4 has checks of its
// own. The third row still has 36 characters, but its first hyphen sits one place late; the rows
// after it break the digits, the length by one either way, and the separator.
TEST(DeviceId, ValidityIsTheShapeOnly)
{
    struct Row {
        const char* text;
        bool valid;
    } const rows[] = {
        { "00112233-4455-4677-8899-aabbccddeeff", true },
        { "00112233-4455-1677-C899-AABBCCDDEEFF", true },
        { "001122334-455-4677-8899-aabbccddeeff", false },
        { "00112233-4455-4677-8899-aabbccddeefg", false },
        { "00112233-4455-4677-8899-aabbccddeef", false },
        { "00112233-4455-4677-8899-aabbccddeeff0", false },
        { "00112233+4455-4677-8899-aabbccddeeff", false },
        { "", false },
    };
    for (auto const& row : rows)
        EXPECT_EQ(is_device_id(row.text), row.valid) << row.text;
}

TEST(DeviceId, CreatedOnceThenReadBack)
{
    TemporaryFolder folder;
    // Neither folder of this path exists yet, so the call has to create both.
    auto data_dir = folder / "deep/pro.quillfrost.hub";
    auto first = device_id_in(data_dir);
    ASSERT_TRUE(first);
    EXPECT_TRUE(is_new_lower_case_v4(*first)) << *first;
    EXPECT_EQ(read_file(data_dir / "device-id"), *first) << "stored without a line feed";
    EXPECT_EQ(device_id_in(data_dir), first);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_dir), {}), 1) << "nothing left beside the store";
}

// Trimming applies to the returned value and not to the file: a store ending in a line feed gives
// 36 characters back and keeps its 37 bytes.
TEST(DeviceId, StoredTextIsKeptAsItIs)
{
    struct Row {
        const char* name;
        std::string stored;
        std::string expected;
    } const rows[] = {
        { "upper case", "00112233-4455-1677-C899-AABBCCDDEEFF", "00112233-4455-1677-C899-AABBCCDDEEFF" },
        { "line feed", "00112233-4455-4677-8899-aabbccddeeff\n", "00112233-4455-4677-8899-aabbccddeeff" },
        { "spaces and CRLF", "  00112233-4455-4677-8899-aabbccddeeff \r\n", "00112233-4455-4677-8899-aabbccddeeff" },
    };
    for (auto const& row : rows) {
        TemporaryFolder folder;
        write_file(folder / "device-id", row.stored);
        EXPECT_EQ(device_id_in(folder.path()), row.expected) << row.name;
        EXPECT_EQ(read_file(folder / "device-id"), row.stored) << row.name << ": the file is not rewritten";
    }
}

TEST(DeviceId, DamagedStoreIsReplaced)
{
    std::string const damaged[] = {
        "00112233-44554-677-8899-aabbccddeeff",
        "00112233-4455-4677-8899-aabbccddeefx",
        "00112233-4455-4677-8899-aabbccddeef",
        "00112233-4455-4677-8899-aabbccddeeff0",
        "\xFF\xFE",
        "",
        std::string(10 * 1024 * 1024, 'x'),
        // Valid once trimmed, but longer than any store the hub writes: not read at all.
        "00112233-4455-4677-8899-aabbccddeeff" + std::string(8192, ' '),
    };
    // Each damaged text gets its own folder, so an identifier made for one row can't be read back
    // by the next. The last row is 36 + 8192 = 8228 bytes long, far above the padded stores
    // accepted in the test before.
    for (auto const& stored : damaged) {
        TemporaryFolder folder;
        write_file(folder / "device-id", stored);
        auto id = device_id_in(folder.path());
        // Cut to 40 characters so that a failure on the 10 MiB row doesn't print the whole store.
        ASSERT_TRUE(id) << stored.substr(0, 40);
        EXPECT_TRUE(is_new_lower_case_v4(*id)) << *id;
        EXPECT_EQ(read_file(folder / "device-id"), *id);
    }
}

TEST(DeviceId, SymbolicLinkInTheStoresPlace)
{
    TemporaryFolder folder;
    auto target = folder / "elsewhere";
    write_file(target, "00112233-4455-4677-8899-aabbccddeeff");
    std::filesystem::create_directory(folder / "data");
    std::filesystem::create_symlink(target, folder / "data/device-id");
    EXPECT_EQ(device_id_in(folder / "data"), "00112233-4455-4677-8899-aabbccddeeff") << "read through the link";

    // A link to an endless device is not read; the new identifier replaces the link and
    // never writes through it.
    std::filesystem::remove(folder / "data/device-id");
    // Reading /dev/zero never reaches an end, so a read without a limit would hang here.
    std::filesystem::create_symlink("/dev/zero", folder / "data/device-id");
    auto id = device_id_in(folder / "data");
    ASSERT_TRUE(id);
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "data/device-id"));
    EXPECT_EQ(read_file(folder / "data/device-id"), *id);
}

TEST(DeviceId, StoreThatCannotBeWrittenGivesNothingEveryTime)
{
    TemporaryFolder folder;
    // The tests run as root, which ignores permission bits: a folder in the store's place and
    // a file in the data directory's place are what cannot be written here.
    std::filesystem::create_directories(folder / "data/device-id");
    // A plain file as the parent makes it impossible to create the data directory under it, even
    // for root.
    write_file(folder / "not-a-folder", "");
    // Asked twice so that an identifier that couldn't be stored isn't handed out on a later call
    // either.
    for (int report = 0; report < 2; ++report) {
        EXPECT_EQ(device_id_in(folder / "data"), std::nullopt);
        EXPECT_EQ(device_id_in(folder / "not-a-folder/pro.quillfrost.hub"), std::nullopt);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "data/device-id"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "data"), {}), 1) << "no temporary file left";
}
