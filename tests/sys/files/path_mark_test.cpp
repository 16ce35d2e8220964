/*
 * Checks that a path's mark depends on the place the system would reach and not on how the path is
 * written. A small tree with links is built first, then bundles are listed with several spellings
 * of the same place. The spellings of one bundle must give one mark, and different bundles must
 * give different marks. The links have to exist before marks are taken, since the expected results
 * depend on following them.
 */
#include "support/files.hpp"
#include "support/temporary_folder.hpp"
#include "sys/files/leftovers.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

// root/link points at root/real/inner, so root/link/.. is root/real to the system and root to
// the spelling.
TEST(PathMark, TwoSpellingsOfOneBundleShareAMarkAndTwoBundlesNever)
{
    // Two bundles named Corvane.app are made, one under real/Applications and one under
    // Applications, so a mark taken from the name alone would mix them up.
    TemporaryFolder folder;
    auto const root = folder.path();
    std::filesystem::create_directories(root / "real" / "inner");
    std::filesystem::create_directories(root / "real" / "Applications" / "Corvane.app" / "Contents");
    std::filesystem::create_directories(root / "Applications" / "Corvane.app");
    std::filesystem::create_directory_symlink(root / "real" / "inner", root / "link");
    std::filesystem::create_directory_symlink(root / "real" / "Applications", root / "Apps");
    // A relative target is looked up from the folder that holds the link, so this one leads to the
    // Corvane.app beside it.
    std::filesystem::create_directory_symlink("Corvane.app", root / "real" / "Applications" / "Linked.app");

    // The first spelling of a bundle is the reference for its others. In the first bundle,
    // link/../Applications goes to real/inner, up to real and down to real/Applications; dropping
    // "link/.." as text would give the second bundle instead. Lumiel.app is not created, so a
    // bundle that does not exist needs a mark as well.
    struct Bundle {
        const char* name;
        std::vector<std::filesystem::path> spellings;
    } const bundles[] = {
        { "the bundle behind the link",
            { root / "real" / "Applications" / "Corvane.app", root / "link" / ".." / "Applications" / "Corvane.app",
                root / "Apps" / "Corvane.app", root / "real" / "inner" / ".." / "." / "Applications" / "Corvane.app",
                root / "real" / "Applications" / "Corvane.app" / "",
                root / "real" / "Applications" / "Corvane.app" / "Contents" / "..",
                root.string() + "//real//Applications/Corvane.app" } },
        { "the bundle the spelling alone names",
            { root / "Applications" / "Corvane.app", root / "real" / ".." / "Applications" / "Corvane.app" } },
        { "another bundle beside it", { root / "real" / "Applications" / "Lumiel.app" } },
        // The last name is not followed: a link there is a path of its own.
        { "a link in a bundle's place", { root / "real" / "Applications" / "Linked.app", root / "Apps" / "Linked.app" } },
        // Of a folder not yet made, what exists is resolved and the rest is taken as spelled.
        { "a bundle in a folder not made yet",
            { root / "real" / "Applications" / "New" / "Corvane.app",
                root / "link" / ".." / "Applications" / "New" / "Corvane.app" } },
    };
    for (auto const& bundle : bundles) {
        auto const mark = path_mark(bundle.spellings.front());
        // The mark has 16 characters whatever the length of the path.
        EXPECT_EQ(mark.size(), 16u);
        for (auto const& spelling : bundle.spellings)
            EXPECT_EQ(path_mark(spelling), mark) << bundle.name << ": " << spelling;
        // Comparing addresses skips the bundle itself. The first spellings are enough here,
        // because the loop above ties the other spellings to the same mark.
        for (auto const& other : bundles) {
            if (&other != &bundle) {
                EXPECT_NE(path_mark(other.spellings.front()), mark) << bundle.name << " and " << other.name;
            }
        }
    }
}
