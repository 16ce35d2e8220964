#include "commands/apps_fixture.hpp"
#include "commands/commands.hpp"
#include "commands/discovery.hpp"
#include "commands/launch.hpp"
#include "commands/offline_apps.hpp"
#include "sys/process/process.hpp"

#include <chrono>
#include <thread>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// The stand-in `open` runs detached; its log line appears once it has run.
std::string wait_for_lines(const std::filesystem::path& log, size_t count)
{
    // 500 tries 10 ms apart give the tool about five seconds. After that the text is returned as
    // it stands, so a missing line shows up as a failed comparison and not as a hang. Counting
    // newlines keeps a half-written line from passing as a whole one.
    for (int attempt = 0; attempt < 500; ++attempt) {
        auto text = read_file(log);
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count)
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(log);
}

class Launching : public ::testing::Test {
protected:
    Launching()
        : m_home((m_root / "home").string())
    {
        std::filesystem::create_directories(applications());
        // The tool learns its log path from the environment, so this has to be set before a test
        // launches anything.
        setenv("QUILLFROST_OPEN_LOG", log().c_str(), 1);
    }
    ~Launching() override { unsetenv("QUILLFROST_OPEN_LOG"); }

    std::filesystem::path applications() const { return m_root / "Applications"; }
    std::filesystem::path user_applications() const { return m_root / "home/Applications"; }
    std::filesystem::path log() const { return m_root / "open.log"; }

    // `m_root` must stay above `m_home`: members are built in this order, and the home path is
    // made from the root.
    TemporaryFolder m_root;
    ScopedHome m_home;
};

}

TEST_F(Launching, OpensTheFoundBundleOrSaysWhyNot)
{
    // Each bundle sits in a different folder, so the two successful rows together show that both
    // the user's and the configured Applications folder are searched. The names differ by channel:
    // "Lumiel QA" is found by the QA hub, while production reports Lumiel as not installed.
    make_bundle(user_applications(), "Corvane", "1.0");
    make_bundle(applications(), "Lumiel QA", "1.0");
    HeadlessHub production(applications(), production_remote);
    HeadlessHub qa(applications(), qa_remote);

    // Ids must match exactly. A capital, a leading space, a percent escape or a path makes the id
    // unknown, and the error repeats it unchanged.
    struct Case {
        HeadlessHub* hub;
        std::string app_id;
        std::string outcome; // "opened <path>" or the error text
    } const cases[] = {
        { &production, "corvane", "opened " + (user_applications() / "Corvane.app").string() },
        { &qa, "lumiel", "opened " + (applications() / "Lumiel QA.app").string() },
        { &production, "lumiel", "Lumiel is not installed" },
        { &qa, "corvane", "Corvane QA is not installed" },
        { &production, "Corvane", "Unknown app: Corvane" },
        { &production, " corvane", "Unknown app:  corvane" },
        { &production, "corvane-qa", "Unknown app: corvane-qa" },
        { &production, "corva%6Ee", "Unknown app: corva%6Ee" },
        { &production, "../corvane", "Unknown app: ../corvane" },
        { &production, "", "Unknown app: " },
    };
    // Both hubs write to one log, so the number of launches so far is also the number of lines to
    // wait for.
    size_t opened = 0;
    for (auto const& c : cases) {
        auto result = open_installed(c.hub->handle(), c.app_id);
        if (!result) {
            EXPECT_EQ(result.message(), c.outcome) << c.app_id;
            continue;
        }
        ++opened;
        auto lines = wait_for_lines(log(), opened);
        // `substr(7)` drops "opened " and leaves the path. Only the end of the log is compared, as
        // the second launch finds the first one's line still above its own.
        EXPECT_TRUE(lines.ends_with(c.outcome.substr(7) + "\n")) << c.app_id << ": " << lines;
        // Catches a row that expected an error but opened something.
        EXPECT_TRUE(c.outcome.starts_with("opened ")) << c.app_id;
    }
    EXPECT_EQ(opened, 2u);
}

TEST_F(Launching, LaunchAppAnswersNullEvenWhenOpenRefusesTheBundle)
{
    // A plain file is "installed" but has no executable: the stand-in fails as the real tool does,
    // and that outcome is not the hub's to report.
    write_file(applications() / "Corvane.app", "damaged");
    HeadlessHub hub(applications(), production_remote);
    auto result = launch_app(hub.handle(), "corvane");
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(to_compact_json(*result), "null");
    // The log line proves that the tool was really run, so the null above does not come from a
    // skipped launch.
    EXPECT_EQ(wait_for_lines(log(), 1), (applications() / "Corvane.app").string() + "\n");
}

TEST_F(Launching, AnOpenToolThatCannotStartIsAFailureToLaunch)
{
    make_bundle(applications(), "Corvane", "1.0");
    // An `open` whose interpreter is missing: the system refuses to start it, as it would refuse
    // a tool that is not there at all.
    auto broken_tools = m_root / "broken-tools";
    write_file(broken_tools / "open", "#!/nonexistent/interpreter\n");
    // Without the execute bit the start would fail with a permission error, not with the "No such
    // file or directory" expected below.
    std::filesystem::permissions(broken_tools / "open", std::filesystem::perms::owner_all);
    Configuration configuration;
    configuration.build = shipped_build_settings();
    configuration.build.applications_dir = applications();
    configuration.build.tools_path = broken_tools;
    shell::HeadlessHub hub(std::move(configuration), { .remote_url = production_remote, .shell = {} });
    auto result = open_installed(hub.app(), "corvane");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Failed to launch: No such file or directory");
}

TEST(OfflineApps, ListsInstalledRowsAndTheAlwaysListedOne)
{
    TemporaryFolder root;
    std::vector<std::filesystem::path> folders { root.path() };
    auto production = active_candidates(false);
    auto qa = active_candidates(true);

    EXPECT_EQ(to_compact_json(offline_apps(production, folders)),
        R"([{"id":"corvane","name":"Corvane","installed":false,"version":null}])");
    // An empty version still writes an Info.plist, so the row shows "" where an app that is not
    // installed shows null.
    make_bundle(root.path(), "Lumiel", "");
    EXPECT_EQ(to_compact_json(offline_apps(production, folders)),
        R"([{"id":"corvane","name":"Corvane","installed":false,"version":null},)"
        R"({"id":"lumiel","name":"Lumiel","installed":true,"version":""}])");
    // The folder now holds Lumiel.app as well, but the QA list leaves it out: that bundle carries
    // the production name.
    make_bundle(root.path(), "Corvane QA", "3.0");
    EXPECT_EQ(
        to_compact_json(offline_apps(qa, folders)), R"([{"id":"corvane","name":"Corvane QA","installed":true,"version":"3.0"}])");
    // Even the always listed row comes from the candidates, so without them the list is empty.
    EXPECT_EQ(to_compact_json(offline_apps(std::span<const AppCandidate>(), folders)), "[]");
}

TEST(ShowOffline, SendsTheMainWindowToTheStartPageWithTheReturnQuery)
{
    TemporaryFolder root;
    // An absent address gives no query at all, while an empty one still gives `return=`. The
    // encoding is that of forms: a space becomes `+`, so a real `+` has to become `%2B`; `~` is
    // escaped and `*` is kept.
    struct Case {
        std::optional<std::string> return_to;
        const char* url;
    } const cases[] = {
        { std::nullopt, "loader://index" },
        { "", "loader://index?return=" },
        { "https://quillfrost.pro/hub/apps?tab=mine&sort=new name",
            "loader://index?return=https%3A%2F%2Fquillfrost.pro%2Fhub%2Fapps%3Ftab%3Dmine%26sort%3Dnew+name" },
        { "a~b*c+d", "loader://index?return=a%7Eb*c%2Bd" },
    };
    for (auto const& c : cases) {
        // A new hub for each case, so that its recorded navigations hold this case's URL alone.
        HeadlessHub hub(root.path(), production_remote);
        auto shown = show_offline(hub.handle(), c.return_to);
        ASSERT_TRUE(shown) << shown.message();
        EXPECT_EQ(hub.shell().navigations(), std::vector<std::string> { c.url });
    }
    HeadlessHub windowless(root.path(), production_remote, false);
    auto shown = show_offline(windowless.handle(), "https://quillfrost.pro/hub");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.message(), "The Hub window is not open");
}
