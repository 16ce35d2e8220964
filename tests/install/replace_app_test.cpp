/*
 * Checks how replace_app moves a staged bundle to its final name, on real folders. Most tests run
 * once for each PathExchange value, so swapping the two paths and the fallback of plain renames
 * must give the same result. Each bundle holds a marker file whose text tells which one ended up
 * where, and the listing of Applications shows whether a staged or set-aside copy remained.
 */
#include "commands/install/replace_app.hpp"
#include "support/minisign_key.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

void make_bundle(const std::filesystem::path& bundle, const std::string& marker)
{
    std::filesystem::create_directories(bundle / "Contents");
    write_file(bundle / "Contents" / "marker", marker);
}

std::string marker_of(const std::filesystem::path& bundle)
{
    return read_file(bundle / "Contents" / "marker");
}

class ReplaceApp : public ::testing::TestWithParam<PathExchange> {
protected:
    TemporaryFolder folder;
    std::filesystem::path const applications = folder / "Applications";
    // Staged, target and previous share one folder, so moving between them is a rename within one
    // file system.
    std::filesystem::path const staged = applications / ".Corvane.app.installing-1-1";
    std::filesystem::path const target = applications / "Corvane.app";
    std::filesystem::path const previous = applications / ".Corvane.app.previous-1-2";

    void SetUp() override { std::filesystem::create_directory(applications); }
};

}

TEST_P(ReplaceApp, PutsTheNewBundleInPlace)
{
    make_bundle(staged, "new");
    ASSERT_TRUE(replace_app(staged, target, previous, GetParam()));
    EXPECT_EQ(marker_of(target), "new");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });

    // The first call has moved the staged bundle away, so it is built again; this time the target
    // exists and has to be replaced and cleaned up.
    make_bundle(staged, "newer");
    ASSERT_TRUE(replace_app(staged, target, previous, GetParam()));
    EXPECT_EQ(marker_of(target), "newer");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
}

TEST_P(ReplaceApp, ReplacesASymbolicLinkAndNotWhatItPointsTo)
{
    auto elsewhere = folder / "Elsewhere.app";
    make_bundle(elsewhere, "linked");
    std::filesystem::create_directory_symlink(elsewhere, target);
    make_bundle(staged, "new");
    ASSERT_TRUE(replace_app(staged, target, previous, GetParam()));
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(marker_of(target), "new");
    // Cleaning up the old entry must remove the link itself and not the bundle behind it.
    EXPECT_EQ(marker_of(elsewhere), "linked");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });
}

TEST_P(ReplaceApp, LeavesTheOldBundleWhenTheNewOneCannotBePlaced)
{
    make_bundle(target, "old");
    // No staged copy: the exchange and the rename both fail.
    auto replaced = replace_app(staged, target, previous, GetParam());
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.message(), "Could not put the new app in place: No such file or directory");
    EXPECT_EQ(marker_of(target), "old");
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Corvane.app" });

    // With no app at this target there is nothing to move aside or restore, yet the message is the
    // same.
    auto first_install = replace_app(staged, applications / "Lumiel.app", previous, GetParam());
    EXPECT_EQ(first_install ? "" : first_install.message(), "Could not put the new app in place: No such file or directory");
}

// Forces the renames, since only they need the previous path. Its parent folder is missing, so the
// first rename fails and both bundles must stay where they were.
TEST(ReplaceAppFallback, ReportsAnInstalledAppThatCannotBeMovedAside)
{
    TemporaryFolder folder;
    auto target = folder / "Corvane.app";
    auto staged = folder / ".Corvane.app.installing-1-1";
    make_bundle(target, "old");
    make_bundle(staged, "new");
    auto replaced = replace_app(staged, target, folder / "missing-folder" / ".Corvane.app.previous-1-2", PathExchange::Never);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.message(), "Could not move the installed app aside: No such file or directory");
    EXPECT_EQ(marker_of(target), "old");
    EXPECT_EQ(marker_of(staged), "new");
}

// Both values run each TEST_P above, giving six tests from three.
INSTANTIATE_TEST_SUITE_P(ExchangeAndRenames, ReplaceApp, ::testing::Values(PathExchange::WhereSupported, PathExchange::Never));
