/*
 * Pins the configuration built from the shipped settings and the rules for the updater's part of
 * it. Updater settings are read from JSON by read_updater_settings, and check_updater_endpoints
 * then judges the endpoints against the transport flag held in the same settings. Both report
 * failure through their result, which the tests check before using a value.
 */
#include "app/configuration.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

TEST(Configuration, ShippedValues)
{
    auto configuration = build_configuration(shipped_build_settings());
    // Must be an ASSERT: the lines below reach into the result, which holds no configuration after
    // a failure.
    ASSERT_TRUE(configuration) << configuration.message();
    EXPECT_EQ(configuration->identity.description, "Quillfrost \xE2\x80\x94 desktop app launcher");
    EXPECT_EQ(configuration->window.title, "Quillfrost");
    EXPECT_EQ(configuration->window.width, 1200);
    EXPECT_EQ(configuration->window.height, 800);
    EXPECT_EQ(configuration->window.minimum_width, 900);
    EXPECT_EQ(configuration->window.minimum_height, 600);
    EXPECT_TRUE(configuration->window.centred);
    EXPECT_EQ(configuration->front_end_url, "https://quillfrost.pro/hub");
    EXPECT_EQ(configuration->development_url, "http://localhost:5174/hub");
    // The policy is compared as one exact string, so even a reordered source or a changed space
    // fails here.
    EXPECT_EQ(configuration->content_security_policy,
        "default-src 'self'; connect-src 'self' https://quillfrost.pro https://qa.quillfrost.pro "
        "https://*.quillfrost-backend.net; "
        "script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
        "font-src 'self' https://fonts.gstatic.com; img-src 'self' https: data:; worker-src 'self' https://quillfrost.pro");
    // The double-braced placeholders are still unfilled at this stage; the configuration carries
    // the template, not a finished address.
    EXPECT_EQ(configuration->updater.endpoints,
        std::vector<std::string> { "https://quillfrost.pro/api/hub/update/{{target}}-{{arch}}/{{current_version}}" });
    EXPECT_EQ(configuration->updater.pubkey.size(), 152u);
    EXPECT_EQ(configuration->capability->operation_count(), 97u);
    EXPECT_TRUE(configuration->capability->grants("shell", "open"));
    EXPECT_FALSE(configuration->capability->grants("shell", "execute"));
    EXPECT_FALSE(configuration->capability->grants("window", "close"));
}

TEST(UpdaterSettings, BothSpellingsOfTheDangerousFlagsAreRead)
{
    // A flag left out reads as false, camel case and dashed names set the same field, and
    // unrelated keys such as "windows" and "other" do not make the reading fail.
    struct Case {
        const char* json;
        bool insecure, certs, hostnames;
    } const cases[] = {
        { R"({"endpoints":[],"pubkey":"k"})", false, false, false },
        { R"({"dangerousInsecureTransportProtocol":true,"dangerousAcceptInvalidCerts":true})", true, true, false },
        { R"({"dangerous-insecure-transport-protocol":true,"dangerous-accept-invalid-hostnames":true})", true, false, true },
        { R"({"dangerous-accept-invalid-certs":true,"windows":{"installMode":"passive"},"other":1})", false, true, false },
    };
    for (auto const& c : cases) {
        auto settings = read_updater_settings(Json::parse(c.json));
        ASSERT_TRUE(settings) << c.json;
        EXPECT_EQ(settings->dangerous_insecure_transport_protocol, c.insecure) << c.json;
        EXPECT_EQ(settings->dangerous_accept_invalid_certs, c.certs) << c.json;
        EXPECT_EQ(settings->dangerous_accept_invalid_hostnames, c.hostnames) << c.json;
    }
    // A flag of the wrong type fails the whole reading; "yes" is neither taken as true nor
    // skipped.
    EXPECT_FALSE(read_updater_settings(Json::parse(R"({"dangerousAcceptInvalidCerts":"yes"})")));
}

TEST(UpdaterSettings, PlainHttpEndpointsAreRefusedUnlessInsecureTransportIsAllowed)
{
    UpdaterSettings settings;
    // One plain http entry is enough to refuse the list, even beside an https one and even on the
    // loopback address.
    settings.endpoints = { "https://quillfrost.pro/api/hub/update/x", "http://127.0.0.1:8080/feed" };
    auto checked = check_updater_endpoints(settings);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.message(), "The configured updater endpoint must use a secure protocol like `https`.");
    settings.dangerous_insecure_transport_protocol = true;
    EXPECT_TRUE(check_updater_endpoints(settings));
    settings.endpoints = { "https://quillfrost.pro/api/hub/update/x" };
    // Cleared again so that the https endpoint has to pass on its own, not because of the flag.
    settings.dangerous_insecure_transport_protocol = false;
    EXPECT_TRUE(check_updater_endpoints(settings));
}
