/*
 * Checks which running programs stand in the way of replacing an app bundle, and the refusal built
 * on that. Most cases hand programs_inside a made-up list of process ids and executable paths, so
 * the outcome depends on the paths and the folder tree alone. The last test starts a real process
 * from inside the bundle and asks refuse_while_open before and after it quits. All tests share the
 * tree that SetUp builds anew for each.
 */
#include "commands/install/open_app.hpp"
#include "support/files.hpp"
#include "support/running_copy.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// An applications folder with two apps, a folder whose name begins with the bundle's, a link
// to the bundle and a link to the folder above it.
class OpenApp : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Resolved first, so the only links in the paths below are the two SetUp makes. The fields
    // after it build on one another and must stay in this order.
    std::filesystem::path const root = std::filesystem::canonical(folder.path());
    std::filesystem::path const applications = root / "Applications";
    std::filesystem::path const bundle = applications / "Corvane.app";

    void SetUp() override
    {
        // The program files are empty because only their paths matter. Corvane.apps and
        // Corvane.app.old are there to catch a comparison by plain text prefix, which would take
        // both for Corvane.app.
        for (auto const* name : { "Corvane.app", "Corvane.app.old", "Corvane.apps", "Lumiel.app" })
            write_file(applications / name / "Contents" / "MacOS" / "program", "");
        write_file(bundle / "Contents" / "Frameworks" / "Helper.app" / "Contents" / "MacOS" / "helper", "");
        std::filesystem::create_directory_symlink(bundle, root / "Corvane link");
        std::filesystem::create_directory_symlink(applications, root / "Apps");
    }
};

}

TEST_F(OpenApp, ProgramsBlockTheBundleTheyRunFromInsideOnly)
{
    // Linux appends " (deleted)" to the executable link of a process whose file was removed, so a
    // blocking path need not exist on disk: "gone/program" was never made and still counts.
    struct Case {
        const char* name;
        std::filesystem::path executable;
        bool blocks;
    } const cases[] = {
        { "the app's own program", bundle / "Contents" / "MacOS" / "program", true },
        { "a helper app nested in the bundle",
            bundle / "Contents" / "Frameworks" / "Helper.app" / "Contents" / "MacOS" / "helper", true },
        { "a program file deleted since it started", bundle / "Contents" / "MacOS" / "program (deleted)", true },
        { "a program file the folder no longer holds", bundle / "Contents" / "MacOS" / "gone" / "program", true },
        { "a program started through a link to the bundle", root / "Corvane link" / "Contents" / "MacOS" / "program", true },
        { "a program started through a link to its folder", root / "Apps" / "Corvane.app" / "Contents" / "MacOS" / "program",
            true },
        { "a spelling with ..", applications / "Lumiel.app" / ".." / "Corvane.app" / "Contents" / "MacOS" / "program", true },
        { "another app", applications / "Lumiel.app" / "Contents" / "MacOS" / "program", false },
        { "a folder named like a former copy", applications / "Corvane.app.old" / "Contents" / "MacOS" / "program", false },
        { "a folder whose name begins with the bundle's", applications / "Corvane.apps" / "Contents" / "MacOS" / "program",
            false },
        { "a program in the applications folder itself", applications / "program", false },
        { "a program elsewhere", "/bin/sleep", false },
        { "a relative path", "Corvane.app/Contents/MacOS/program", false },
    };
    for (auto const& c : cases) {
        // Each path goes in alone, so the size is 1 when it blocks and 0 when it does not.
        auto inside = programs_inside({ { 4242, c.executable } }, bundle);
        EXPECT_EQ(inside.size(), c.blocks ? 1u : 0u) << c.name;
    }

    // In a mixed list the matches keep their ids and order: 2 directly, 4 through the link.
    std::vector<RunningProgram> const all { { 1, "/bin/sleep" }, { 2, bundle / "Contents" / "MacOS" / "program" },
        { 3, applications / "Lumiel.app" / "Contents" / "MacOS" / "program" },
        { 4, root / "Corvane link" / "Contents" / "MacOS" / "program" } };
    auto inside = programs_inside(all, bundle);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0].id, 2);
    EXPECT_EQ(inside[1].id, 4);
}

TEST_F(OpenApp, NothingBlocksALinkInTheBundlesPlaceOrAnEmptyPath)
{
    auto const program = bundle / "Contents" / "MacOS" / "program";
    // The program stays the same and only the path to be replaced varies; the last case names the
    // very file it runs from.
    struct Case {
        const char* name;
        std::filesystem::path replaced;
    } const cases[] = {
        // Replacing the link leaves the folder it points to, and the program in it, alone.
        { "a link to the running bundle", root / "Corvane link" },
        { "a path that holds nothing", applications / "Nordlys.app" },
        { "a plain file", applications / "Corvane.app" / "Contents" / "MacOS" / "program" },
    };
    for (auto const& c : cases)
        EXPECT_TRUE(programs_inside({ { 4242, program } }, c.replaced).empty()) << c.name;
}

TEST_F(OpenApp, TheRefusalNamesTheAppUntilItHasQuit)
{
    RunningCopy app(bundle / "Contents" / "MacOS" / "Corvane");
    auto refused = refuse_while_open(bundle, "Corvane");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Corvane is open. Quit Corvane, then install again.");
    // An open Corvane does not hold up Lumiel.
    EXPECT_TRUE(refuse_while_open(applications / "Lumiel.app", "Lumiel"));

    // The next check follows at once, so quit() must not return before the process has ended.
    app.quit();
    EXPECT_TRUE(refuse_while_open(bundle, "Corvane"));
}
