/*
 * Checks how a remote URL is recorded once, how the channel is read from it, and what is used when
 * none is usable. A RemoteUrl starts unset, set_once fills it, and is_qa and remote_url_or_default
 * read it. choose_remote_url works from a Configuration instead, whose build settings supply the
 * fallback.
 */
#include "app/channel.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

// The cases fit a search for "qa." with its dot anywhere in the URL: a path or query holding it
// counts, while "/qa/" and "QA." do not.
TEST(Channel, QaIsAPlainCaseSensitiveSubstringTest)
{
    struct Case {
        const char* url;
        bool qa;
    } const cases[] = {
        { "https://qa.quillfrost.pro/hub", true },
        { "https://quillfrost.pro/qa./hub", true },
        { "https://quillfrost.pro/hub?env=qa.1", true },
        { "https://QA.quillfrost.pro/hub", false },
        { "https://quillfrost.pro/hub", false },
        { "https://quillfrost.pro/qa/hub", false },
    };
    for (auto const& c : cases) {
        RemoteUrl remote;
        remote.set_once(c.url);
        EXPECT_EQ(is_qa(remote), c.qa) << c.url;
    }
}

TEST(Channel, UnsetRemoteUrlIsProductionAndFallsBackToTheBuiltInHubUrl)
{
    RemoteUrl remote;
    EXPECT_FALSE(is_qa(remote));
    auto settings = shipped_build_settings();
    EXPECT_EQ(remote_url_or_default(remote, settings), "https://quillfrost.pro/hub");
    EXPECT_EQ(remote_url_or_default(remote, settings).size(), 26u);
}

TEST(Channel, FirstRecordedRemoteUrlStays)
{
    RemoteUrl remote;
    remote.set_once("https://quillfrost.pro/hub");
    remote.set_once("https://qa.quillfrost.pro/hub");
    EXPECT_EQ(remote.get(), "https://quillfrost.pro/hub");
}

TEST(Channel, RemoteUrlIsTheNormalisedFrontEndUrlOrTheBuiltInOne)
{
    // A bare host gains a trailing slash and the scheme is lowered; a relative or empty address
    // yields the built-in URL.
    struct Case {
        const char* front_end;
        const char* remote;
    } const cases[] = {
        { "https://quillfrost.pro/hub", "https://quillfrost.pro/hub" },
        { "https://qa.quillfrost.pro", "https://qa.quillfrost.pro/" },
        { "HTTP://localhost:5174/hub", "http://localhost:5174/hub" },
        { "index.html", "https://quillfrost.pro/hub" },
        { "", "https://quillfrost.pro/hub" },
    };
    for (auto const& c : cases) {
        Configuration configuration;
        configuration.build = shipped_build_settings();
        configuration.front_end_url = c.front_end;
        EXPECT_EQ(choose_remote_url(configuration), c.remote) << c.front_end;
    }
}
