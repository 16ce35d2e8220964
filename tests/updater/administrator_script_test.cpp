/*
 * Pins the exact text of the command that replaces a bundle with administrator rights, and of its
 * two layers of quoting: paths are quoted for the shell first, then the whole command for
 * AppleScript.
 */
#include "updater/administrator_script.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::updater;

TEST(AdministratorScript, QuotesPathsForTheShellAndTheCommandForAppleScript)
{
    EXPECT_EQ(shell_quoted("/Applications/Hub.app"), "'/Applications/Hub.app'");
    // A single quote cannot be escaped inside single quotes, so it closes the string, adds \' and
    // opens it again.
    EXPECT_EQ(shell_quoted("/A/It's \"Hub\".app"), "'/A/It'\\''s \"Hub\".app'");
    EXPECT_EQ(shell_quoted("$(rm -rf ~)`x`"), "'$(rm -rf ~)`x`'");
    EXPECT_EQ(applescript_string(R"(a\b"c)"), R"("a\\b\"c")");
    EXPECT_EQ(administrator_statement("echo \"hi\""), R"(do shell script "echo \"hi\"" with administrator privileges)");
    // The former bundle is moved away before the new one takes its place. If the second move
    // fails, the former is brought back and `false` keeps the failure visible; after a success,
    // `true` hides a failed removal of the backup.
    EXPECT_EQ(administrator_shell_command("/A/H.app", "/tmp/e", "/tmp/b/current_app"),
        "mv -f '/A/H.app' '/tmp/b/current_app' && { mv -f '/tmp/e' '/A/H.app' || { rm -rf '/A/H.app' && mv -f "
        "'/tmp/b/current_app' '/A/H.app'; "
        "false; }; } && { rm -rf '/tmp/b/current_app'; true; }");
}
