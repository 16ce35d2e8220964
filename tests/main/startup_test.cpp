/*
 * Covers the way from building the configuration to leaving the start page for the site.
 * Configuration is built on a separate thread with a large stack, and failure there ends the
 * process with status 101. The setup step then records the remote URL, shows the start page and
 * starts a delayed move, which goes ahead only if the window is still on a loader page. A headless
 * shell records the navigations that the tests compare.
 */
#include "app/configuration.hpp"
#include "main/setup_step.hpp"
#include "main/startup.hpp"
#include "shell/headless/headless_shell.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace quillfrost_hub;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<shell::HeadlessShell> headless_shell(bool has_main_window)
{
    return std::make_unique<shell::HeadlessShell>(shell::HeadlessShell::Options {
        .has_main_window = has_main_window, .version = "0.1.4", .bundle_identifier = "pro.quillfrost.hub" });
}

}

TEST(Startup, ConfigurationThatCannotBeBuiltEndsTheProcessWithStatus101)
{
    // The exit happens in a child process, so the test program goes on. A returned error and a
    // thrown exception have to end the same way.
    EXPECT_EXIT(build_configuration_or_exit([]() -> Result<Configuration> { return make_error("bad front end"); }),
        ::testing::ExitedWithCode(101), "generated application configuration failed during creation");
    EXPECT_EXIT(build_configuration_or_exit([]() -> Result<Configuration> { throw std::runtime_error("boom"); }),
        ::testing::ExitedWithCode(101), "failed during creation");
}

TEST(Startup, ConfigurationIsBuiltOnAThreadWithAnEightMebibyteStack)
{
    // A frame far larger than a default secondary thread's stack would leave room for.
    auto configuration = build_configuration_or_exit([]() -> Result<Configuration> {
        // Writing to both ends of a volatile array keeps the compiler from dropping it. The 6 MiB
        // frame fits into 8 MiB and leaves room for building the configuration.
        volatile char frame[6 * 1024 * 1024];
        frame[0] = 1;
        frame[sizeof frame - 1] = frame[0];
        return build_configuration(shipped_build_settings());
    });
    EXPECT_EQ(configuration.window.label, "main");
}

TEST(SetupStep, WithoutAMainWindowNothingIsRecordedOrNavigated)
{
    auto shell = headless_shell(false);
    auto configuration = build_configuration(shipped_build_settings());
    ASSERT_TRUE(configuration);
    RemoteUrl remote_url;
    run_setup_step(*shell, *configuration, remote_url, 10ms);
    EXPECT_FALSE(remote_url.get());
    EXPECT_TRUE(shell->navigations().empty());
}

TEST(SetupStep, ShowsTheStartPageAndMovesToTheSiteOnceWhenStillOnALoaderPage)
{
    auto shell = headless_shell(true);
    auto configuration = build_configuration(shipped_build_settings());
    ASSERT_TRUE(configuration);
    RemoteUrl remote_url;
    run_setup_step(*shell, *configuration, remote_url, 50ms);
    EXPECT_EQ(remote_url.get(), "https://quillfrost.pro/hub");
    // The call returns before the 50 ms delay is over, so at this point just the start page has
    // been shown. The 400 ms sleep below gives the delayed move ample time.
    EXPECT_EQ(shell->navigations(), std::vector<std::string> { "loader://index" });
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(shell->navigations(), (std::vector<std::string> { "loader://index", "https://quillfrost.pro/hub" }));
}

TEST(SetupStep, AThreadThatCannotBeStartedStopsTheHubWithStatus101)
{
    auto shell = headless_shell(true);
    auto configuration = build_configuration(shipped_build_settings());
    ASSERT_TRUE(configuration);
    RemoteUrl remote_url;
    // With the address space capped just above what the process uses, a new thread's stack
    // cannot be mapped. The child starts afresh, without stacks of earlier tests' threads kept
    // for reuse.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto cap_address_space = [] {
        size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        // The first field of statm is the size of the address space in pages. With 50,000 pages of
        // 4,096 bytes the cap is 204,800,000 + 2,097,152 = 206,897,152 bytes.
        auto limit = static_cast<rlim_t>(pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + 2 * 1024 * 1024);
        rlimit cap { limit, limit };
        setrlimit(RLIMIT_AS, &cap);
    };
    // The cap is set inside the child process, so it does not limit the tests that follow.
    EXPECT_EXIT(
        {
            cap_address_space();
            run_setup_step(*shell, *configuration, remote_url, 10ms);
        },
        ::testing::ExitedWithCode(101), "failed to spawn thread");
}

TEST(DelayedNavigation, MovesOnlyFromLoaderPages)
{
    // The last row has the loader prefix inside its path, which must not count: the address has to
    // begin with it.
    struct Case {
        const char* current;
        bool moves;
    } const cases[] = {
        { "loader://index", true },
        { "loader://index/?return=https%3A%2F%2Fquillfrost.pro%2Fhub%2Fapps", true },
        { "https://quillfrost.pro/hub", false },
        { "https://quillfrost.pro/loader://index", false },
    };
    for (auto const& c : cases) {
        auto shell = headless_shell(true);
        auto window = shell->find_window("main");
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->navigate(c.current));
        run_delayed_navigation(*window, "https://quillfrost.pro/hub");
        // The test's own navigation is recorded too, so one entry means the window stayed and two
        // mean it moved.
        EXPECT_EQ(shell->navigations().size(), c.moves ? 2u : 1u) << c.current;
    }
}
