/*
 * Tests two decisions about addresses: whether a page counts as local, and whether an address may
 * go to the system's handler. Both are checked with tables of near misses, and a final case checks
 * that a forbidden address comes back as an error.
 */
#include "shell/local_page.hpp"
#include "shell/shell_open.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::shell;

TEST(LocalPage, OnlyLoaderPagesAndTheFrontEndOriginAreLocal)
{
    auto const* front_end = "http://localhost:5174/hub";
    struct Case {
        const char* page;
        bool local;
    } const cases[] = {
        { "loader://index", true },
        { "loader://index/?return=https%3A%2F%2Fevil.example", true },
        { "http://localhost:5174/hub", true },
        { "http://localhost:5174/other/page?x=1", true },
        { "http://LOCALHOST:5174/hub", true },
        { "http://127.0.0.1:5174/hub", false },
        { "http://localhost:5175/hub", false },
        { "https://localhost:5174/hub", false },
        { "http://localhost:5174.evil.example/hub", false },
        { "http://localhost.evil.example:5174/hub", false },
        { "about:blank", false },
        { "not a url", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_local_page(c.page, front_end), c.local) << c.page;
}

TEST(LocalPage, DefaultPortsMatchExplicitOnes)
{
    EXPECT_TRUE(is_local_page("https://quillfrost.pro:443/hub", "https://quillfrost.pro/hub"));
    EXPECT_FALSE(is_local_page("https://qa.quillfrost.pro/hub", "https://quillfrost.pro/hub"));
}

TEST(ShellOpen, OnlyWebMailAndTelephoneAddressesAreOpened)
{
    struct Case {
        const char* address;
        bool allowed;
    } const cases[] = {
        { "https://quillfrost.pro/help", true },
        { "http://example.com", true },
        { "mailto:support@quillfrost.pro", true },
        { "tel:+15550100", false },
        { "tel:5550100", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "https://", false },
        { "https://x", false },
        { "/Applications/Calculator.app", false },
        { "smb://server/share", false },
        { "https://xy", true },
        { "https://-x", false },
        { "HTTPS://example.com", false },
        { "tel:55", true },
        { "mailto:_x", true },
        { "https://\u00E9t\u00E9.example", false },
        { "https://a\u00A0", true },
        { "https://a\tb", false },
        { "https://ab\r", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(may_open_with_system_handler(c.address), c.allowed) << c.address;
}

TEST(ShellOpen, RefusedAddressIsNeverStarted)
{
    auto opened = open_with_system_handler("file:///etc/passwd");
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.message().find("Not allowed"), std::string::npos);
}
