// get_installed_apps and launch_app through the headless runner, as the maker's scripts drive
// them: a config naming a temporary Applications folder and the stand-in tools.

#include "commands/apps_fixture.hpp"
#include "commands/discovery.hpp"
#include "support/hub_runner.hpp"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// Each test gets its own temporary root with both Applications folders, so bundles planted by one
// test do not show up in another. Between two invoke calls only this folder tree and the open log
// carry over, which lets a test add bundles between runs and watch the listing change.
class AppsThroughRunner : public ::testing::Test {
protected:
    AppsThroughRunner()
    {
        std::filesystem::create_directories(applications());
        std::filesystem::create_directories(user_applications());
    }

    std::filesystem::path applications() const { return m_root / "Applications"; }
    std::filesystem::path user_applications() const { return m_root / "home/Applications"; }
    std::filesystem::path open_log() const { return m_root / "open.log"; }

    // With an address-space limit, the runner runs under prlimit, as on a machine whose memory
    // runs short.
    RunnerRun invoke(const std::string& remote_url, const std::string& command, const std::string& arguments = "{}",
        std::optional<size_t> address_space = std::nullopt)
    {
        Json config = Json::object();
        config["remoteUrl"] = remote_url;
        config["applicationsDir"] = applications().string();
        config["toolsPath"] = stand_in_tools_dir().string();
        return run_runner(config, m_root / "config.json", command, arguments,
            { .environment = { "HOME=" + (m_root / "home").string(), "QUILLFROST_OPEN_LOG=" + open_log().string() },
                .address_space = address_space });
    }

    TemporaryFolder m_root;
};

}

TEST_F(AppsThroughRunner, ListsWhatIsInstalledOnTheChannel)
{
    EXPECT_EQ(invoke(production_remote, "get_installed_apps").result(), "[]");

    // The three bundles differ on purpose: one with a plain version, one with spaces that must
    // survive, and one without a version that belongs to the other channel and must stay out of
    // the production listing.
    make_bundle(applications(), "Corvane", "2.3.1");
    make_bundle(user_applications(), "Lumiel", " 1.0 ");
    make_bundle(applications(), "Lumiel QA");
    auto listed = invoke(production_remote, "get_installed_apps");
    EXPECT_EQ(listed.exit_code, 0);
    // The whole text is compared, so the order of keys and rows counts too. Corvane precedes
    // Lumiel although they lie in different folders.
    EXPECT_EQ(listed.result(),
        R"([{"id":"corvane","version":"2.3.1","path":")" + applications().string() + R"(/Corvane.app","latestVersion":null},)"
            + R"({"id":"lumiel","version":" 1.0 ","path":")" + user_applications().string()
            + R"(/Lumiel.app","latestVersion":null}])");
    // The same folders seen from the QA channel: the id stays "lumiel" while the path names
    // "Lumiel QA.app", and the missing version reads "0.0.0". Corvane is absent because only its
    // production bundle exists.
    EXPECT_EQ(invoke(qa_remote, "get_installed_apps").result(),
        R"([{"id":"lumiel","version":"0.0.0","path":")" + applications().string() + R"(/Lumiel QA.app","latestVersion":null}])");
}

TEST_F(AppsThroughRunner, LaunchesThroughTheOpenToolOrAnswersTheError)
{
    make_bundle(user_applications(), "Corvane", "2.3.1");
    // Exit code 1 goes with an error the command itself answers, 2 with arguments that do not fit
    // it, such as a number for appId. An empty result means that the text is not compared for that
    // row.
    struct Case {
        const char* remote;
        std::string arguments;
        int exit_code;
        std::string result;
    } const cases[] = {
        { production_remote, R"({"appId":"corvane"})", 0, "null" },
        { production_remote, R"({"appId":"Corvane"})", 1, R"("Unknown app: Corvane")" },
        { production_remote, R"({"appId":"corvane "})", 1, R"("Unknown app: corvane ")" },
        { production_remote, R"({"appId":"lumiel"})", 1, R"("Lumiel is not installed")" },
        { qa_remote, R"({"appId":"corvane"})", 1, R"("Corvane QA is not installed")" },
        { production_remote, R"({"appId":5})", 2, "" },
        { production_remote, R"({})", 2, "" },
    };
    // The cases share one log and only the first of them opens something, so a launch by one of
    // the refused cases would show as an extra line at the end.
    for (auto const& c : cases) {
        auto outcome = invoke(c.remote, "launch_app", c.arguments);
        EXPECT_EQ(outcome.exit_code, c.exit_code) << c.arguments;
        if (!c.result.empty()) {
            EXPECT_EQ(outcome.result(), c.result) << c.arguments;
        }
    }
    // The runner's output closes only when the detached `open` has ended too, so its log is complete.
    EXPECT_EQ(read_file(open_log()), (user_applications() / "Corvane.app").string() + "\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space up front, so a limit on it cannot be
// set there.
TEST_F(AppsThroughRunner, UnusualPropertyListsNeverStopListingOrLaunching)
{
    // One bundle per kind of property list that holds no usable version.
    struct Case {
        const char* remote;
        const char* app_id;
        const char* name;
        std::function<void(const std::filesystem::path& plist)> make;
    } const cases[] = {
        { production_remote, "corvane", "Corvane",
            [](auto& plist) {
                // truncate needs an existing file, hence the empty write first. The file then has
                // a length of 64 GiB but next to no blocks on disk, and the LL suffix keeps the
                // shift from overflowing an int.
                write_file(plist, "");
                ASSERT_EQ(::truncate(plist.c_str(), 64LL << 30), 0) << "a sparse 64 GiB file";
            } },
        { production_remote, "lumiel", "Lumiel",
            [](auto& plist) { write_file(plist, info_plist("9.9") + std::string(longest_info_plist, ' ')); } },
        { qa_remote, "corvane", "Corvane QA", [](auto& plist) { ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0); } },
        { qa_remote, "lumiel", "Lumiel QA",
            [&](auto& plist) { std::filesystem::create_symlink(applications() / "Corvane QA.app/Contents/Info.plist", plist); } },
    };
    std::string expected_log;
    for (auto const& c : cases) {
        // The bundle is made without a version so that the name Info.plist is still free: mkfifo
        // and create_symlink fail on a name already taken.
        auto bundle = make_bundle(applications(), c.name);
        c.make(bundle / "Contents/Info.plist");
    }
    // Well above what the runner needs, far below what reading the sparse file whole would take.
    size_t const limit = size_t(1) << 30;
    for (auto const* remote : { production_remote, qa_remote }) {
        auto listed = invoke(remote, "get_installed_apps", "{}", limit);
        auto expected = std::string("[");
        for (auto const& c : cases) {
            // This compares addresses, not text. It works because a case names one of the same two
            // constants the loop runs over; a URL spelled out in the table could drop out of the
            // expected listing.
            if (c.remote != remote)
                continue;
            if (expected.size() > 1)
                expected += ",";
            expected += R"({"id":")" + std::string(c.app_id) + R"(","version":"0.0.0","path":")"
                + (applications() / c.name).string() + R"(.app","latestVersion":null})";
        }
        expected += "]";
        EXPECT_EQ(listed.exit_code, 0) << remote;
        EXPECT_EQ(listed.result(), expected) << remote;
    }
    // The runs follow one another, so the log lines come in the order of the table and can be
    // compared as one text.
    for (auto const& c : cases) {
        auto launched = invoke(c.remote, "launch_app", R"({"appId":")" + std::string(c.app_id) + R"("})", limit);
        EXPECT_EQ(launched.exit_code, 0) << c.name;
        EXPECT_EQ(launched.result(), "null") << c.name;
        expected_log += (applications() / c.name).string() + ".app\n";
    }
    EXPECT_EQ(read_file(open_log()), expected_log);
}
#endif
