#include "commands/install/verify_team_signature.hpp"
#include "support/minisign_key.hpp"
#include "support/stand_in_tools.hpp"

#include <gtest/gtest.h>
#include <regex>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

TEST(VerifyTeamSignature, AsksCodesignForTheTeamRequirement)
{
    EXPECT_EQ(team_requirement("Q7F3H2K9LM"), "=anchor apple generic and certificate leaf[subject.OU] = \"Q7F3H2K9LM\"");

    TemporaryFolder folder;
    StandInTools tools;
    InstallTools const install_tools { tools.path(), "Q7F3H2K9LM" };
    struct Case {
        const char* name;
        StandInApp app;
        std::string expected; // "{bundle}" stands for the bundle's path
    } const cases[] = {
        { "signed by the team", { .name = "Signed" }, "" },
        { "signed by the team, quarantined", { .name = "Quarantined", .quarantine = true }, "" },
        { "unsigned", { .name = "Unsigned", .team = "unsigned" },
            "The downloaded app is not signed by Quillfrost: {bundle}: code object is not signed at all\nIn architecture: "
            "x86_64" },
        { "ad hoc", { .name = "AdHoc", .team = "adhoc" },
            "The downloaded app is not signed by Quillfrost: test-requirement: code failed to satisfy specified code "
            "requirement(s)" },
        { "another team", { .name = "Other", .team = "ZZZZZZZZZZ" },
            "The downloaded app is not signed by Quillfrost: test-requirement: code failed to satisfy specified code "
            "requirement(s)" },
        { "nested code altered", { .name = "Altered", .tamper = true },
            "The downloaded app is not signed by Quillfrost: {bundle}: a sealed resource is missing or invalid\n"
            "file modified: {bundle}/Contents/Frameworks/Helper.framework/Versions/A/Helper" },
    };
    for (auto const& c : cases) {
        make_stand_in_bundle(c.app, folder.path());
        auto bundle = folder / (c.app.name + ".app");
        // The bundle's path is known only at run time, so it is put into the expected text here.
        // Both placeholders of the altered row are replaced, and the braces are escaped because
        // they have a meaning in a regular expression.
        auto expected = std::regex_replace(c.expected, std::regex("\\{bundle\\}"), bundle.string());
        auto verified = verify_team_signature(bundle, install_tools);
        EXPECT_EQ(verified ? "" : verified.message(), expected) << c.name;
    }

    // The first recorded call belongs to the first row, so the Signed case has to stay at the top
    // of the table.
    auto arguments = tools.calls().front();
    EXPECT_EQ(arguments,
        (std::vector<std::string> { "codesign", "--verify", "--deep", "--strict", "-R", team_requirement("Q7F3H2K9LM"),
            (folder / "Signed.app").string() }));

    // A tool that cannot be executed: its interpreter does not exist.
    std::filesystem::create_directory(folder / "broken-tools");
    // The file itself exists and is made executable, yet the system reports its absent interpreter
    // as "No such file or directory".
    write_file(folder / "broken-tools" / "codesign", "#!/nonexistent/interpreter\n");
    std::filesystem::permissions(folder / "broken-tools" / "codesign", std::filesystem::perms::owner_all);
    auto not_started = verify_team_signature(folder / "Signed.app", { folder / "broken-tools", "Q7F3H2K9LM" });
    EXPECT_EQ(not_started ? "" : not_started.message(), "codesign failed to start: No such file or directory");
}
