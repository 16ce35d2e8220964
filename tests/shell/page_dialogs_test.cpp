// Which pages of the main window may show an alert, confirm or prompt, and what the dialog says
// of where it comes from; both window backends ask this before a dialog is shown.

#include "shell/page_dialogs.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::shell;

namespace {

// "TITLE | MESSAGE", or "none" for a dialog not shown.
std::string shown(const std::optional<PageDialog>& dialog)
{
    // A missing dialog becomes plain text, so a row can expect it like any other result and the
    // empty optional is not read.
    return dialog ? dialog->title + " | " + dialog->message : "none";
}

}

TEST(PageDialogs, APageOfANamedOriginShowsItsDialogUnderThatNameAndNoOtherDoes)
{
    struct Case {
        const char* name;
        std::optional<std::string> page;
        std::optional<AskingFrame> frame;
        std::string expected;
    } const cases[] = {
        { "the start page", "loader://index", std::nullopt, "Quillfrost | Install?" },
        { "the offline launcher, from its main frame", "loader://index/?offline=1", AskingFrame { true, "loader://index" },
            "Quillfrost | Install?" },
        { "the hosted hub page", "https://hub.quillfrost.pro/hub", std::nullopt, "https://hub.quillfrost.pro says | Install?" },
        { "a page at a port of its own", "http://localhost:5174/hub", std::nullopt, "http://localhost:5174 says | Install?" },
        { "a page at its scheme's own port, written", "https://example.com:443/a", std::nullopt,
            "https://example.com says | Install?" },
        { "a page of another site", "https://Example.COM/news?x=1#top", AskingFrame { true, "https://example.com" },
            "https://example.com says | Install?" },
        { "a frame of the page's own origin", "https://example.com/news", AskingFrame { false, "https://example.com" },
            "https://example.com says | Install?" },
        { "a frame of the page's origin, its port written", "https://example.com/news",
            AskingFrame { false, "https://example.com:443" }, "https://example.com says | Install?" },
        { "a frame of another origin", "https://example.com/news", AskingFrame { false, "https://ads.example.net" }, "none" },
        { "a frame of the page's host at another port", "http://localhost:5174/hub",
            AskingFrame { false, "http://localhost:5175" }, "none" },
        { "a frame of the page's host over another scheme", "https://example.com/", AskingFrame { false, "http://example.com" },
            "none" },
        { "a frame whose origin is opaque", "https://example.com/", AskingFrame { false, "" }, "none" },
        { "no page committed yet", std::nullopt, std::nullopt, "none" },
        { "a blank document", "about:blank", std::nullopt, "none" },
        { "a data document", "data:text/html,<script>alert(1)</script>", std::nullopt, "none" },
        { "a file", "file:///etc/hosts", std::nullopt, "none" },
        { "a text that is no URL", "not a url", std::nullopt, "none" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(shown(page_dialog({ c.page, c.frame, "Install?" }, "Quillfrost")), c.expected) << c.name;
}

TEST(PageDialogs, AMessageTooLongForADialogIsCutAtACharacter)
{
    std::string const fits(dialog_message_limit, 'a');
    EXPECT_EQ(page_dialog({ "loader://index", std::nullopt, fits }, "Quillfrost")->message, fits);
    // An empty message must still give a dialog, since the arrow reads through the optional
    // unchecked.
    EXPECT_EQ(page_dialog({ "loader://index", std::nullopt, "" }, "Quillfrost")->message, "");

    // Two-byte characters from one byte in: the limit falls inside one of them.
    std::string accented = "a";
    // Makes 5001 bytes, with characters starting at bytes 1, 3, 5 and so on, so an even limit
    // splits one.
    for (int i = 0; i < 2500; ++i)
        accented += "\u00e9";
    auto cut = page_dialog({ "loader://index", std::nullopt, accented }, "Quillfrost")->message;
    // The split character is dropped whole, which leaves one byte less than the limit. The
    // ellipsis comes on top and is not counted: with its three bytes in UTF-8 the result ends two
    // past the limit.
    EXPECT_EQ(cut, accented.substr(0, dialog_message_limit - 1) + "\u2026");
}
