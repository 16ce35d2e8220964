/*
 * Follows an installed app from its bundle on disk to the JSON the page receives. The first tests
 * cover the version text and the reading of Info.plist, the next ones the list of folders and the
 * search through them, and the last ones the record and the full command. An unusable property
 * list costs only the version, which becomes "0.0.0"; the app still counts as installed. Several
 * cases use files left by earlier rows of the same table, so the order of rows matters.
 */
#include "commands/apps_fixture.hpp"
#include "commands/commands.hpp"
#include "commands/discovery.hpp"

#include <sys/stat.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

const AppCandidate& production_corvane()
{
    return *find_candidate(false, "corvane");
}

// Path and version go into one string, so a single comparison covers both as well as the "not
// installed" outcome.
std::string describe(const std::optional<InstalledBundle>& bundle)
{
    return bundle ? bundle->path.string() + " @ " + bundle->version : "(not installed)";
}

}

// The version is found by text search and not by parsing: the key's name, then the next opening
// string tag, then its closing tag. That is why a name inside a comment counts, and why a key
// followed by an integer takes the string of the next key, "Corvane". If one of the three is
// missing the answer is "0.0.0", but an empty string between the tags stays empty.
TEST(Discovery, VersionIsThePlainTextBetweenTheFirstStringTagsAfterTheKey)
{
    // Six megabytes on either side of the search show that neither a late key nor an unclosed tag
    // upsets it.
    std::string const padding(6 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::string version;
    } const cases[] = {
        { "ordinary plist", info_plist("2.3.1"), "2.3.1" },
        { "spaces kept", info_plist(" 2.3.1 "), " 2.3.1 " },
        { "empty value", info_plist(""), "" },
        { "entities not unescaped", info_plist("1.0 &amp; beta"), "1.0 &amp; beta" },
        { "no key", "<dict><key>CFBundleVersion</key><string>9</string></dict>", "0.0.0" },
        { "key with no string after it", "<string>1</string><key>CFBundleShortVersionString</key><true/>", "0.0.0" },
        { "no closing tag", "<key>CFBundleShortVersionString</key><string>1.2.3", "0.0.0" },
        { "next string of another key",
            "<key>CFBundleShortVersionString</key><integer>3</integer><key>CFBundleName</key><string>Corvane</string>",
            "Corvane" },
        { "key inside a comment", "<!-- CFBundleShortVersionString --><key>A</key><string>7.7</string>", "7.7" },
        { "first key wins", info_plist("1.0") + info_plist("2.0"), "1.0" },
        { "empty file", "", "0.0.0" },
        { "several megabytes before the key", padding + info_plist("4.5.6"), "4.5.6" },
        { "several megabytes without a closing tag", "<key>CFBundleShortVersionString</key><string>" + padding, "0.0.0" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(version_from_info_plist(c.text), c.version) << c.name;
}

TEST(Discovery, UnreadableOrNonTextPropertyListsGiveTheUnknownVersion)
{
    TemporaryFolder folder;
    auto binary = read_file(std::filesystem::path(QUILLFROST_SOURCE_DIR) / "tests/commands/fixtures/binary-Info.plist");
    // Guards the fixture itself: had the file been converted to XML, the "binary" case would no
    // longer test a binary list.
    ASSERT_TRUE(binary.starts_with("bplist00"));

    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& bundle)> make;
        const char* version;
    } const cases[] = {
        { "xml", [](auto& bundle) { write_file(bundle / "Contents/Info.plist", info_plist("3.1")); }, "3.1" },
        { "binary", [&](auto& bundle) { write_file(bundle / "Contents/Info.plist", binary); }, "0.0.0" },
        { "not utf-8", [](auto& bundle) { write_file(bundle / "Contents/Info.plist", info_plist("3.1") + "\xff"); }, "0.0.0" },
        { "missing", [](auto& bundle) { std::filesystem::create_directories(bundle / "Contents"); }, "0.0.0" },
        { "folder in its place", [](auto& bundle) { std::filesystem::create_directories(bundle / "Contents/Info.plist"); },
            "0.0.0" },
        // A reader that waited for a writer here would never answer.
        { "fifo",
            [](auto& bundle) {
                std::filesystem::create_directories(bundle / "Contents");
                ASSERT_EQ(mkfifo((bundle / "Contents/Info.plist").c_str(), 0600), 0);
            },
            "0.0.0" },
        { "symbolic link to a FIFO",
            [&](auto& bundle) {
                std::filesystem::create_directories(bundle / "Contents");
                // The link points into the bundle made by the "fifo" case, whose folder is named
                // after that case. Renaming or moving that row would leave the link dangling and
                // test something else.
                std::filesystem::create_symlink(folder / "fifo.app/Contents/Info.plist", bundle / "Contents/Info.plist");
            },
            "0.0.0" },
        { "sparse 64 GiB",
            [](auto& bundle) {
                write_file(bundle / "Contents/Info.plist", info_plist("3.1"));
                // The file begins with a readable version 3.1 and is then stretched with zero
                // bytes. The expected "0.0.0" shows that the good start does not count once the
                // file is this long.
                std::filesystem::resize_file(bundle / "Contents/Info.plist", 64ULL << 30);
            },
            "0.0.0" },
        { "version at the start of a file past the limit",
            [](auto& bundle) {
                auto text = info_plist("3.1");
                // The padding brings the file to longest_info_plist + 1 bytes, one past the limit.
                // The version at the front must not be used, although a reader that cut the file
                // off at the limit would have found it.
                write_file(bundle / "Contents/Info.plist", text + std::string(longest_info_plist + 1 - text.size(), ' '));
            },
            "0.0.0" },
        { "version at the end of a file of exactly the limit",
            [](auto& bundle) {
                auto text = info_plist("3.2");
                // Here the total is exactly longest_info_plist, the longest file still read. The
                // version ends on the last byte, so a reader that stopped one byte early would
                // lose the closing tag and answer "0.0.0".
                write_file(bundle / "Contents/Info.plist", std::string(longest_info_plist - text.size(), ' ') + text);
            },
            "3.2" },
        { "symbolic link to a plist",
            [&](auto& bundle) {
                write_file(folder / "elsewhere.plist", info_plist("8.0"));
                std::filesystem::create_directories(bundle / "Contents");
                std::filesystem::create_symlink(folder / "elsewhere.plist", bundle / "Contents/Info.plist");
            },
            "8.0" },
    };
    for (auto const& c : cases) {
        // The case name becomes the folder name, so two cases with the same name would write into
        // one bundle.
        auto bundle = folder / (std::string(c.name) + ".app");
        c.make(bundle);
        EXPECT_EQ(read_bundle_version(bundle), c.version) << c.name;
    }
}

TEST(Discovery, SearchFoldersAreTheApplicationsFolderThenTheUsersOwn)
{
    auto settings = shipped_build_settings();
    using Paths = std::vector<std::filesystem::path>;
    // The second argument is the value of HOME. When it is null or not valid UTF-8, the user's
    // folder is left out and the search goes on with the first folder alone. Changing
    // applications_dir replaces that first folder and leaves the user's in place.
    EXPECT_EQ(application_folders(settings, "/Users/ada"), (Paths { "/Applications", "/Users/ada/Applications" }));
    EXPECT_EQ(application_folders(settings, nullptr), (Paths { "/Applications" }));
    EXPECT_EQ(application_folders(settings, "/Users/\xff\xfe"), (Paths { "/Applications" }));
    settings.applications_dir = "/tmp/apps";
    EXPECT_EQ(application_folders(settings, "/home/ada"), (Paths { "/tmp/apps", "/home/ada/Applications" }));
}

TEST(Discovery, FindsTheFirstFolderHoldingTheBundleName)
{
    TemporaryFolder root;
    auto system = root / "Applications";
    auto user = root / "home/Applications";
    std::filesystem::create_directories(system);
    std::filesystem::create_directories(user);
    std::vector<std::filesystem::path> both { system, user };

    // The arrangements add up, since the folders are not emptied between rows. Corvane 1.0 from
    // the second row is still in the user's folder when 2.0 is added to the system folder, and
    // that is what makes the "both folders" row a test of precedence.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::filesystem::path> folders;
        const AppCandidate* candidate;
        std::string expected;
    } const cases[] = {
        { "nothing installed", [] {}, both, &production_corvane(), "(not installed)" },
        { "only in the user's folder", [&] { make_bundle(user, "Corvane", "1.0"); }, both, &production_corvane(),
            (user / "Corvane.app").string() + " @ 1.0" },
        { "user's folder not searched without HOME", [] {}, { system }, &production_corvane(), "(not installed)" },
        { "both folders: the Applications folder wins", [&] { make_bundle(system, "Corvane", "2.0"); }, both,
            &production_corvane(), (system / "Corvane.app").string() + " @ 2.0" },
        { "a plain file is installed, version unknown", [&] { write_file(system / "Lumiel.app", "not a bundle"); }, both,
            find_candidate(false, "lumiel"), (system / "Lumiel.app").string() + " @ 0.0.0" },
        { "the QA channel looks for its own name", [] {}, both, find_candidate(true, "corvane"), "(not installed)" },
        { "the QA bundle", [&] { make_bundle(user, "Corvane QA", "2.1-qa"); }, both, find_candidate(true, "corvane"),
            (user / "Corvane QA.app").string() + " @ 2.1-qa" },
        { "a dangling symbolic link is not installed",
            [&] { std::filesystem::create_symlink(root / "gone.app", system / "Lumiel QA.app"); }, { system },
            find_candidate(true, "lumiel"), "(not installed)" },
        { "a symbolic link is followed",
            [&] {
                make_bundle(root.path(), "Real Lumiel", "5.5");
                // The previous row left a dangling link under this name, and create_symlink fails
                // on an existing entry. The answer then gives the path of the link and not its
                // target, with the version read through it.
                std::filesystem::remove(system / "Lumiel QA.app");
                std::filesystem::create_symlink(root / "Real Lumiel.app", system / "Lumiel QA.app");
            },
            { system }, find_candidate(true, "lumiel"), (system / "Lumiel QA.app").string() + " @ 5.5" },
    };
    for (auto const& c : cases) {
        c.arrange();
        EXPECT_EQ(describe(find_installed_path(c.folders, *c.candidate)), c.expected) << c.name;
    }
}

TEST(Discovery, InstalledAppRecord)
{
    // The version is passed on as found, even when empty. A path byte that is not UTF-8, here
    // \xff, becomes the replacement character EF BF BD, so the JSON text stays valid.
    EXPECT_EQ(to_compact_json(installed_app_json(production_corvane(), { "/Applications/Corvane.app", "2.3.1" })),
        R"({"id":"corvane","version":"2.3.1","path":"/Applications/Corvane.app","latestVersion":null})");
    EXPECT_EQ(
        to_compact_json(installed_app_json(*find_candidate(true, "lumiel"), { "/Users/\xff/Applications/Lumiel QA.app", "" })),
        "{\"id\":\"lumiel\",\"version\":\"\",\"path\":\"/Users/\xEF\xBF\xBD/Applications/Lumiel "
        "QA.app\",\"latestVersion\":null}");
}

TEST(Discovery, GetInstalledAppsListsTheActiveHalfInOrder)
{
    TemporaryFolder root;
    auto system = root / "Applications";
    std::filesystem::create_directories(system);
    // The command runs inside the test process here, so HOME has to be changed for the process
    // itself; ScopedHome must therefore stay alive until the last call.
    ScopedHome home((root / "home").string());

    HeadlessHub production(system, production_remote);
    HeadlessHub qa(system, qa_remote);
    EXPECT_EQ(to_compact_json(*get_installed_apps(production.handle())), "[]");

    // Lumiel is installed first and in the system folder, yet Corvane from the home folder is
    // expected first. The order of the rows comes from the catalogue and not from the folders.
    make_bundle(system, "Lumiel", "0.9");
    make_bundle(root / "home/Applications", "Corvane", "1.4.0");
    make_bundle(system, "Corvane QA");
    auto system_text = system.string();
    auto home_text = (root / "home/Applications").string();
    EXPECT_EQ(to_compact_json(*get_installed_apps(production.handle())),
        R"([{"id":"corvane","version":"1.4.0","path":")" + home_text + R"(/Corvane.app","latestVersion":null},)"
            + R"({"id":"lumiel","version":"0.9","path":")" + system_text + R"(/Lumiel.app","latestVersion":null}])");
    EXPECT_EQ(to_compact_json(*get_installed_apps(qa.handle())),
        R"([{"id":"corvane","version":"0.0.0","path":")" + system_text + R"(/Corvane QA.app","latestVersion":null}])");
}
