/*
 * Checks what the updater derives from the hub's configuration: the bundle path from the
 * executable's path, and the header, version and endpoints from a hub on a headless shell. The
 * token cases share one hub and read its settings without changing them. Clearing the endpoints
 * therefore has to come after them.
 */
#include "commands/build_updater.hpp"
#include "shell/headless/headless_hub.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

// The rows fit one rule: take the executable's folder, and go two levels up when the path contains
// Contents/MacOS. For Hub.app/Contents/MacOS/sub/hub the folder is sub, so two levels up is
// Hub.app/Contents and not Hub.app. A result that would be empty is an error.
TEST(BuildUpdater, BundlePathComesFromTheExecutable)
{
    struct Case {
        const char* executable;
        const char* bundle; // empty: the extract-path error
    } const cases[] = {
        { "/Applications/Quillfrost.app/Contents/MacOS/quillfrost-hub", "/Applications/Quillfrost.app" },
        { "/Users/me/Hub.app/Contents/MacOS/sub/hub", "/Users/me/Hub.app/Contents" },
        { "/home/me/build/quillfrost-hub", "/home/me/build" },
        { "/quillfrost-hub", "/" },
        { "Contents/MacOS/hub", "" },
        { "hub", "" },
        { "/", "" },
    };
    for (auto const& c : cases) {
        auto bundle = bundle_path_of(c.executable);
        if (*c.bundle == '\0') {
            ASSERT_FALSE(bundle) << c.executable;
            EXPECT_EQ(bundle.message(), "Failed to determine updater package extract path.") << c.executable;
        } else {
            ASSERT_TRUE(bundle) << c.executable << ": " << bundle.message();
            EXPECT_EQ(*bundle, c.bundle) << c.executable;
        }
    }
}

TEST(BuildUpdater, TokenBecomesTheOnlyHeaderAndEndpointsAreRequired)
{
    auto settings = shipped_build_settings();
    settings.executable_path = "/Applications/Quillfrost.app/Contents/MacOS/quillfrost-hub";
    shell::HeadlessHub hub(*build_configuration(settings), { .shell = { .version = settings.version } });
    auto const& app = hub.app();

    struct Case {
        // No token and an empty token differ: the first sends no header, the second sends "Bearer
        // " with nothing after it. Spaces and tabs pass unchanged, while line breaks and the DEL
        // character are refused.
        std::optional<std::string> token;
        std::string expected; // the Authorization value, "(none)", or the error
    } const cases[] = {
        { std::nullopt, "(none)" },
        { "", "Bearer " },
        { " abc\tdef ", "Bearer  abc\tdef " },
        { "abc\ndef", "error: failed to parse header value" },
        { "abc\rdef", "error: failed to parse header value" },
        { std::string("abc\x7f", 4), "error: failed to parse header value" },
    };
    for (auto const& c : cases) {
        auto hub_updater = build_updater(app, c.token);
        std::string outcome = !hub_updater ? "error: " + hub_updater.message()
            : hub_updater->headers.empty() ? "(none)"
                                           : hub_updater->headers.front().second;
        EXPECT_EQ(outcome, c.expected) << c.token.value_or("(no token)");
        if (hub_updater) {
            EXPECT_LE(hub_updater->headers.size(), 1u);
            EXPECT_EQ(hub_updater->bundle_path, "/Applications/Quillfrost.app");
            EXPECT_EQ(hub_updater->current_version.text(), "0.1.4");
            EXPECT_EQ(hub_updater->endpoints, settings.updater_endpoints);
        }
    }

    // app refers to this same hub, so the next build_updater call sees the emptied list.
    hub.configuration().updater.endpoints.clear();
    auto without_endpoints = build_updater(app, "token");
    ASSERT_FALSE(without_endpoints);
    EXPECT_EQ(without_endpoints.message(), "Updater does not have any endpoints set.");
}
