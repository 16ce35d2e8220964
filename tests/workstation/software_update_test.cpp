#include "stand_in_root.hpp"
#include "support/probe_environment_at.hpp"
#include "workstation/software_update.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::workstation;
using namespace std::chrono_literals;
using quillfrost_hub::testing::environment_at;
using quillfrost_hub::testing::StandInRoot;

// Values need a clean exit and one of the exact spellings, so "yes" and "2" give nothing. The
// missing-key phrases work the other way round: they are accepted on either stream, but not with
// exit 0. A run without an exit code counts as not clean, which is why the row killed by a signal
// is still Unset.
TEST(SettingRule, ReadsTheDefaultsAnswer)
{
    // This text is used twice below, with exit 1 and with exit 0, so the exit code alone makes the
    // difference between Unset and no answer.
    auto const missing_key
        = "\nThe domain/default pair of (/Library/Preferences/com.apple.SoftwareUpdate, AutomaticDownload) does not exist\n";
    struct Row {
        const char* name;
        std::optional<Output> result;
        std::optional<Setting> expected;
    } const rows[] = {
        { "1", Output { "1\n", "", 0 }, Setting::On },
        { "YES", Output { "YES\n", "", 0 }, Setting::On },
        { "true", Output { "true\n", "", 0 }, Setting::On },
        { "1 with white space", Output { "\n  1 \r\n", "", 0 }, Setting::On },
        { "0", Output { "0\n", "", 0 }, Setting::Off },
        { "NO", Output { "NO\n", "", 0 }, Setting::Off },
        { "false", Output { "false\n", "", 0 }, Setting::Off },
        { "digit 2", Output { "2\n", "", 0 }, std::nullopt },
        { "lower-case yes", Output { "yes\n", "", 0 }, std::nullopt },
        { "nothing", Output { "", "", 0 }, std::nullopt },
        { "key missing", Output { "", missing_key, 1 }, Setting::Unset },
        { "could not find key", Output { "Could not find key\n", "", 1 }, Setting::Unset },
        { "missing-key phrase ignored on a clean exit", Output { "", missing_key, 0 }, std::nullopt },
        { "other failure", Output { "", "Permission denied\n", 1 }, std::nullopt },
        { "value printed but exit 1", Output { "1\n", "", 1 }, std::nullopt },
        { "killed by a signal with the phrase", Output { "", "does not exist", std::nullopt }, Setting::Unset },
        { "no result", std::nullopt, std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(parse_setting(row.result), row.expected) << row.name;
}

namespace {

// A flat copy of the three fields the tables care about; the defaulted comparison lets whole lists
// be compared in one EXPECT_EQ, order included.
struct Update {
    std::string label;
    std::optional<std::string> title;
    std::optional<std::string> version;
    bool operator==(const Update&) const = default;
};

// The exit code is fixed at 0, so the rows differ by text alone. An empty optional is passed on as
// it is and not turned into an empty list, because the two mean different things.
std::optional<std::vector<Update>> parsed(std::string standard_output, std::string standard_error = "")
{
    auto updates = parse_software_update({ std::move(standard_output), std::move(standard_error), 0 });
    if (!updates)
        return std::nullopt;
    std::vector<Update> plain;
    for (auto& update : *updates)
        plain.push_back({ update.label, update.title, update.version });
    return plain;
}

// The header says nothing about the outcome: followed by an error it gives no answer, followed by
// "No new software available." it gives an empty list.
const char* const listing_header = "Software Update Tool\n\nFinding available software\n";
// Each update takes two lines: a starred label, then an indented line of comma-separated fields
// that belongs to the label above it.
const char* const two_updates
    = "Software Update found the following new or updated software:\n"
      "* Label: macOS Sonoma 14.7-23H124\n"
      "\tTitle: macOS Sonoma 14.7, Version: 14.7, Size: 1591348KiB, Recommended: YES, Action: restart,\n"
      "* Label: Command Line Tools for Xcode-16.0\n"
      "\tTitle: Command Line Tools for Xcode, Version: 16.0, Size: 740262KiB, Recommended: YES,\n";

}

// A label opens an entry unless it is already listed, and a title line fills the last entry while
// that has no title. For the labels A, B, A the third adds nothing, so the title after it goes to
// B. A title ends at its first comma, and an empty one counts as not set: the next title line then
// replaces the version too, 1 becoming 2.
TEST(SoftwareUpdateListing, ParsesTheRealLayouts)
{
    using Updates = std::vector<Update>;
    // One hundred characters over the limit, so the expected label is its first 200.
    std::string const long_label(300, 'L');
    struct Row {
        const char* name;
        std::string standard_output;
        std::string standard_error;
        std::optional<Updates> expected;
    } const rows[] = {
        { "two updates", two_updates, listing_header,
            Updates { { "macOS Sonoma 14.7-23H124", "macOS Sonoma 14.7", "14.7" },
                { "Command Line Tools for Xcode-16.0", "Command Line Tools for Xcode", "16.0" } } },
        { "CRLF line ends", "* Label: Safari 18.0\r\n\tTitle: Safari, Version: 18.0, Size: 1KiB,\r\n", "",
            Updates { { "Safari 18.0", "Safari", "18.0" } } },
        { "a title with a comma keeps its first part",
            "* Label: XProtectPlistConfigData\n\tTitle: XProtect, Plist Config Data, Version: 5272,\n", "",
            Updates { { "XProtectPlistConfigData", "XProtect", "5272" } } },
        { "title line before any label ignored", "\tTitle: Orphan, Version: 1,\n* Label: A\n", "",
            Updates { { "A", std::nullopt, std::nullopt } } },
        { "second title line ignored once a title is set", "* Label: A\nTitle: First, Version: 1,\nTitle: Second, Version: 2,\n",
            "", Updates { { "A", "First", "1" } } },
        { "second title line fills a title that came out empty", "* Label: A\nTitle: , Version: 1,\nTitle: Second, Version: 2,\n",
            "", Updates { { "A", "Second", "2" } } },
        { "repeated label adds nothing, its title goes to the last entry while untitled",
            "* Label: A\n* Label: B\n* Label: A\nTitle: For B, Version: 2,\n", "",
            Updates { { "A", std::nullopt, std::nullopt }, { "B", "For B", "2" } } },
        { "repeated label whose title is not needed", "* Label: A\nTitle: First,\n* Label: A\nTitle: Again,\n", "",
            Updates { { "A", "First", std::nullopt } } },
        { "label cut to 200 characters", "* Label: " + long_label + "\n", "", Updates { { long_label.substr(0, 200), {}, {} } } },
        { "empty label ignored", "* Label:   \n* Label: B\n", "", Updates { { "B", std::nullopt, std::nullopt } } },
        { "labels are case-sensitive", "* label: a\n*Label: b\n", "No new software available.\n", Updates {} },
        { "no updates on standard error", "", std::string(listing_header) + "No new software available.\n", Updates {} },
        { "no updates on standard output", "No new software available.\n", "", Updates {} },
        { "an error only", "", std::string(listing_header) + "Cannot connect to the Software Update server.\n", std::nullopt },
        { "nothing at all", "", "", std::nullopt },
    };
    for (auto const& row : rows)
        EXPECT_EQ(parsed(row.standard_output, row.standard_error), row.expected) << row.name;
}

// Missing titles and versions are written as null and not left out, and quotes inside a label are
// escaped. An empty list gives [], while no answer gives null, so a reader of the JSON can tell
// the two apart.
TEST(SoftwareUpdateListing, JsonWritesEveryKey)
{
    PendingUpdates updates = std::vector<PendingUpdate> { { "A \"1\"", "Title", std::nullopt }, { "B", std::nullopt, "2" } };
    EXPECT_EQ(to_compact_json(pending_updates_json(updates)),
        R"([{"label":"A \"1\"","title":"Title","version":null},{"label":"B","title":null,"version":"2"}])");
    EXPECT_EQ(to_compact_json(pending_updates_json(std::vector<PendingUpdate> {})), "[]");
    EXPECT_EQ(to_compact_json(pending_updates_json(std::nullopt)), "null");
}

TEST(SoftwareUpdateListing, AutomaticUpdatesJsonInOrderWithNulls)
{
    // The values are given by position, in the order of the keys in the expected text. Unset is
    // written as a word and a missing value as null, so mixing up two fields or the two meanings
    // changes the text.
    AutomaticUpdates updates { Setting::On, Setting::Off, std::nullopt, Setting::Unset, std::nullopt };
    EXPECT_EQ(to_compact_json(automatic_updates_json(updates)),
        R"({"automaticCheckEnabled":"on","automaticDownload":"off","criticalUpdateInstall":null,)"
        R"("configDataInstall":"unset","automaticallyInstallMacOsUpdates":null})");
}

TEST(SoftwareUpdateProbes, ReadTheStandIns)
{
    StandInRoot root;
    auto settings = read_automatic_updates(environment_at(root.path()));
    EXPECT_EQ(settings.automatic_check_enabled, Setting::On);
    EXPECT_EQ(settings.automatic_download, Setting::Off);
    EXPECT_EQ(settings.critical_update_install, Setting::On);
    EXPECT_EQ(settings.config_data_install, Setting::On) << "stored as the string YES";
    EXPECT_EQ(settings.automatically_install_macos_updates, Setting::Unset);
    auto pending = list_pending_updates(environment_at(root.path()));
    ASSERT_TRUE(pending);
    // The size is asserted before the second entry is read, so a short list ends the test here and
    // isn't indexed past its end.
    ASSERT_EQ(pending->size(), 2u);
    EXPECT_EQ((*pending)[1].label, "Command Line Tools for Xcode-16.0");

    // A count of 0 is an answer with no updates; an empty count means no answer was obtained.
    struct Row {
        const char* state;
        std::optional<size_t> count;
    } const rows[] = { { "none", 0 }, { "error", std::nullopt }, { "hang", std::nullopt }, { "binary", 2 }, { "flood", 2 } };
    for (auto const& row : rows) {
        root.set_state("softwareupdate", row.state);
        // The hanging tool gets one second so the test doesn't sit out the long limit; the other
        // states get 20 seconds, so a slow machine isn't mistaken for a hang.
        auto listed = list_pending_updates(environment_at(root.path(), std::string(row.state) == "hang" ? 1s : 20s));
        // Reduces the list to its size but keeps a missing answer missing, so "none" and "error"
        // can't pass for each other.
        EXPECT_EQ(listed ? std::optional<size_t>(listed->size()) : std::nullopt, row.count) << row.state;
    }
}

// With no tool to ask, each setting is null and not "unset": that word is for a tool that ran and
// reported the key missing.
TEST(SoftwareUpdateProbes, NoToolsGiveNulls)
{
    quillfrost_hub::testing::TemporaryFolder empty_root;
    auto settings = read_automatic_updates(environment_at(empty_root.path()));
    EXPECT_EQ(to_compact_json(automatic_updates_json(settings)),
        R"({"automaticCheckEnabled":null,"automaticDownload":null,"criticalUpdateInstall":null,)"
        R"("configDataInstall":null,"automaticallyInstallMacOsUpdates":null})");
    EXPECT_FALSE(list_pending_updates(environment_at(empty_root.path())));
}
