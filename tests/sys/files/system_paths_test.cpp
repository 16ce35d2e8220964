/*
 * Checks how the folder for user data is chosen from a convention, a home and a data home. The
 * values are passed in as arguments, so both conventions are tested on one system and the
 * process's environment is left alone. A row gives either the full path expected or null, which
 * stands for the one error message.
 */
#include "sys/files/system_paths.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

TEST(SystemPaths, UserDataFolderFollowsEachSystemsConvention)
{
    // Null means that a value is not set, which is kept apart from an empty text. Under
    // FreeDesktop an absolute data home wins and needs no home; a relative or empty one falls back
    // to .local/share under the home. So "/data" gives /data/com.quillfrost.hub, while "data" is
    // passed over.
    struct Case {
        const char* name;
        DataFolderConvention convention;
        const char* home;
        const char* data_home;
        const char* expected; // null: no folder
    } const cases[] = {
        { "data home set", DataFolderConvention::FreeDesktop, "/home/ada", "/data", "/data/com.quillfrost.hub" },
        { "data home unset", DataFolderConvention::FreeDesktop, "/home/ada", nullptr,
            "/home/ada/.local/share/com.quillfrost.hub" },
        { "relative data home is ignored", DataFolderConvention::FreeDesktop, "/home/ada", "data",
            "/home/ada/.local/share/com.quillfrost.hub" },
        { "empty data home is ignored", DataFolderConvention::FreeDesktop, "/home/ada", "",
            "/home/ada/.local/share/com.quillfrost.hub" },
        { "data home without a home", DataFolderConvention::FreeDesktop, nullptr, "/data", "/data/com.quillfrost.hub" },
        { "no home", DataFolderConvention::FreeDesktop, nullptr, nullptr, nullptr },
        { "relative home", DataFolderConvention::FreeDesktop, "home", nullptr, nullptr },
        { "macOS", DataFolderConvention::MacOS, "/Users/ada", nullptr,
            "/Users/ada/Library/Application Support/com.quillfrost.hub" },
        { "macOS ignores a data home", DataFolderConvention::MacOS, "/Users/ada", "/data",
            "/Users/ada/Library/Application Support/com.quillfrost.hub" },
        { "macOS without a home", DataFolderConvention::MacOS, nullptr, "/data", nullptr },
    };
    for (auto const& c : cases) {
        auto folder = user_data_folder(c.convention, c.home, c.data_home, "com.quillfrost.hub");
        if (!c.expected) {
            // An ASSERT ends the whole test and not just this row, so later rows are not tried
            // after it fails.
            ASSERT_FALSE(folder) << c.name;
            EXPECT_EQ(folder.message(), "unknown path: no home directory") << c.name;
            // There is no path to compare after a refusal, so the row ends here.
            continue;
        }
        ASSERT_TRUE(folder) << c.name << ": " << folder.message();
        EXPECT_EQ(folder->string(), c.expected) << c.name;
    }
    // This ties the test to a system that follows the FreeDesktop convention; a macOS build would
    // need another expectation.
    EXPECT_EQ(native_data_folder_convention(), DataFolderConvention::FreeDesktop);
}
