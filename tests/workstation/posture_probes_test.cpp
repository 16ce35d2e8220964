#include "stand_in_root.hpp"
#include "support/probe_environment_at.hpp"
#include "workstation/posture_probes.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::workstation;
using namespace std::chrono_literals;
using quillfrost_hub::testing::environment_at;
using quillfrost_hub::testing::StandInRoot;

namespace {

// Puts the text on standard output with a clean exit by default, so a row names an exit code when
// the tool prints an answer and still fails.
std::optional<Output> out(std::string text, int exit_code = 0)
{
    return Output { std::move(text), "", exit_code };
}
// The counterpart for standard error, where exit 1 is the default; rows passing 0 show that a
// clean exit doesn't make a parser accept text from the wrong stream.
std::optional<Output> err(std::string text, int exit_code = 1)
{
    return Output { "", std::move(text), exit_code };
}
// No output object at all, which is different from a tool that ran and printed nothing: that is
// out("").
const std::optional<Output> no_result;

// T is the type of the parsed value, text for versions and bool for switches. The name is printed
// when the row fails.
template <typename T> struct Row {
    const char* name;
    std::optional<Output> result;
    std::optional<T> expected;
};

}

// The exit code plays no part here: "14.6.1" counts even with exit 1. Surrounding blank lines and
// white space are dropped, the remaining text isn't checked for looking like a version, and
// standard error is not used.
TEST(PostureRules, VersionAndBuild)
{
    Row<std::string> const rows[] = {
        { "version", out("14.6.1\n"), "14.6.1" },
        { "build", out("23G93\n"), "23G93" },
        { "padded after blank lines, CRLF", out("\n  \n   14.6.1  \r\n"), "14.6.1" },
        { "taken unchanged", out("not a version\n"), "not a version" },
        { "failing tool that still prints", out("14.6.1\n", 1), "14.6.1" },
        { "only on standard error", err("14.6.1\n", 0), std::nullopt },
        { "nothing printed", out(""), std::nullopt },
        { "no result", no_result, std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(parse_sw_vers(row.result), row.expected) << row.name;
}

// After trimming, the word has to be exactly true or false in lower case. Exit 1 comes with an
// ordinary "false", so treating it as a failure would turn a known off into an unknown.
TEST(PostureRules, FileVault)
{
    Row<bool> const rows[] = {
        { "on", out("true\n"), true },
        { "off exits 1", out("false\n", 1), false },
        { "after blank lines with spaces", out("\n\n  true  \n"), true },
        { "capitalised", out("True\n"), std::nullopt },
        { "another word", out("yes\n"), std::nullopt },
        { "standard error ignored", err("true\n", 0), std::nullopt },
        { "no result", no_result, std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(parse_file_vault(row.result), row.expected) << row.name;
}

// Both streams are searched, and enabled is looked for ahead of disabled whichever stream holds
// it. The match is case-sensitive, so "Assessments Enabled" gives no answer.
TEST(PostureRules, Gatekeeper)
{
    Row<bool> const rows[] = {
        { "enabled", out("assessments enabled\n"), true },
        { "disabled exits 1", out("assessments disabled\n", 1), false },
        { "disabled only on standard error", err("assessments disabled\n"), false },
        { "enabled wins over disabled", Output { "assessments disabled\n", "assessments enabled\n", 0 }, true },
        { "other wording", out("Assessments Enabled\n"), std::nullopt },
        { "no result", no_result, std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(parse_gatekeeper(row.result), row.expected) << row.name;
}

// What counts is the word right after "status:", with spaces and line breaks skipped. In the
// custom configuration that word is "unknown", so the later "Kext Signing: enabled" must not turn
// the answer into true.
TEST(PostureRules, SystemIntegrityProtection)
{
    Row<bool> const rows[] = {
        { "enabled with a full stop", out("System Integrity Protection status: enabled.\n"), true },
        { "disabled", out("System Integrity Protection status: disabled.\n"), false },
        { "custom configuration lists enabled later",
            out("System Integrity Protection status: unknown (Custom Configuration).\n\nConfiguration:\n"
                "\tKext Signing: enabled\n\tFilesystem Protections: disabled\n"),
            std::nullopt },
        { "white space and a line break after the colon", out("status:\n   enabled"), true },
        { "on standard error", err("System Integrity Protection status: disabled.\n"), false },
        { "no status word", out("System Integrity Protection status:"), std::nullopt },
        { "no status label", out("enabled\n"), std::nullopt },
        { "no result", no_result, std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(parse_system_integrity_protection(row.result), row.expected) << row.name;
}

// The answer comes from the digit after "State = ", with that exact spacing: 0 is off, 1 and 2 are
// on, anything else is unknown. The sentence "Firewall is enabled." alone decides nothing.
TEST(PostureRules, Firewall)
{
    Row<bool> const rows[] = {
        { "on", out("Firewall is enabled. (State = 1)\n"), true },
        { "blocking all incoming", out("Firewall is enabled. (State = 2)\n"), true },
        { "off", out("Firewall is disabled. (State = 0)\n"), false },
        { "on standard error", err("Firewall is enabled. (State = 1)\n"), true },
        { "a letter after it", out("(State = x)\n"), std::nullopt },
        { "another digit", out("(State = 3)\n"), std::nullopt },
        { "nothing after it", Output { "", "State = ", 0 }, std::nullopt },
        { "no state", out("Firewall is enabled.\n"), std::nullopt },
        { "spacing differs", out("(State=1)\n"), std::nullopt },
        { "no result", no_result, std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(parse_firewall(row.result), row.expected) << row.name;
}

// Stricter than the rule for sw_vers: the same kind of text with exit 1, or with no exit code
// after a signal, is thrown away.
TEST(PostureRules, XProtectVersionNeedsACleanExit)
{
    Row<std::string> const rows[] = {
        { "version", out("5272\n"), "5272" },
        { "version but exit 1", out("5272\n", 1), std::nullopt },
        { "killed by a signal", Output { "5272\n", "", std::nullopt }, std::nullopt },
        { "clean exit, nothing printed", out("  \n"), std::nullopt },
        { "no result", no_result, std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(parse_xprotect_version(row.result), row.expected) << row.name;
}

TEST(PostureProbes, ReadEveryStateOfTheStandIns)
{
    StandInRoot on;
    auto posture = read_posture(environment_at(on.path()));
    EXPECT_EQ(posture.os_version, "14.6.1");
    EXPECT_EQ(posture.os_build, "23G93");
    EXPECT_EQ(posture.file_vault, true);
    EXPECT_EQ(posture.gatekeeper, true);
    EXPECT_EQ(posture.system_integrity_protection, true);
    EXPECT_EQ(posture.firewall, true);
    EXPECT_TRUE(posture.xprotect_present);
    EXPECT_EQ(posture.xprotect_version, "5272");

    StandInRoot off;
    off.set_state("fdesetup", "off");
    // Sends the off answer through standard error, so the whole probe is seen to pass that stream
    // on to the parser.
    off.set_state("spctl", "off-stderr");
    off.set_state("csrutil", "off");
    off.set_state("socketfilterfw", "off");
    off.remove("Library/Apple/System/Library/CoreServices/XProtect.bundle");
    posture = read_posture(environment_at(off.path()));
    EXPECT_EQ(posture.file_vault, false);
    EXPECT_EQ(posture.gatekeeper, false);
    EXPECT_EQ(posture.system_integrity_protection, false);
    EXPECT_EQ(posture.firewall, false);
    EXPECT_FALSE(posture.xprotect_present);
    EXPECT_EQ(posture.xprotect_version, std::nullopt) << "defaults still runs and fails for a missing bundle";

    StandInRoot odd;
    odd.set_state("csrutil", "custom");
    // Blocking all incoming connections is still a firewall that is on, so true is expected below.
    odd.set_state("socketfilterfw", "block-all");
    odd.set_state("spctl", "binary"); // the answer on standard error, bytes that are not UTF-8 on standard output
    // The tool is ended by a signal, and the result has to be unknown and not off.
    odd.set_state("fdesetup", "signal");
    posture = read_posture(environment_at(odd.path()));
    EXPECT_EQ(posture.system_integrity_protection, std::nullopt);
    EXPECT_EQ(posture.firewall, true);
    EXPECT_EQ(posture.gatekeeper, true);
    EXPECT_EQ(posture.file_vault, std::nullopt);
}

// Presence of XProtect is a plain bool, so it is false where the other values are empty. A missing
// tool must not read as a switch that is off.
TEST(PostureProbes, NoToolsGiveNullsAndAbsentXProtect)
{
    quillfrost_hub::testing::TemporaryFolder empty_root;
    auto posture = read_posture(environment_at(empty_root.path()));
    EXPECT_EQ(posture.os_version, std::nullopt);
    EXPECT_EQ(posture.os_build, std::nullopt);
    EXPECT_EQ(posture.file_vault, std::nullopt);
    EXPECT_EQ(posture.gatekeeper, std::nullopt);
    EXPECT_EQ(posture.system_integrity_protection, std::nullopt);
    EXPECT_EQ(posture.firewall, std::nullopt);
    EXPECT_FALSE(posture.xprotect_present);
    EXPECT_EQ(posture.xprotect_version, std::nullopt);
}

TEST(PostureProbes, EachToolHasItsOwnRunAndLimit)
{
    // The same program is run twice: a hanging first run must not take the second's answer.
    StandInRoot root;
    auto sw_vers = root.path() / "usr/bin/sw_vers";
    // The version query hangs, while any other argument falls through to the echo. With exec,
    // sleep takes over the shell's own process, so ending that process leaves no sleeping child
    // behind.
    quillfrost_hub::testing::write_script(sw_vers, "[[ $1 == -productVersion ]] && exec sleep 300; echo 23G93");
    // Three seconds is far below the 300 of the sleep, so the first run is cut off by the limit,
    // and the runs after it still need time of their own to answer.
    auto posture = read_posture(environment_at(root.path(), 3s));
    EXPECT_EQ(posture.os_version, std::nullopt);
    EXPECT_EQ(posture.os_build, "23G93");
    EXPECT_EQ(posture.firewall, true);
}
