// Which responses to a navigation the window shows and which it refuses, on both backends.

#include "shell/navigation_response.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace quillfrost_hub::shell;

// Decides whether the response to a navigation is shown or refused, from two facts: whether the
// web view can show its type, and its disposition if it has one. Both must allow it, so a disk
// image is refused even when it is marked inline.
TEST(NavigationResponse, OnlyATypeTheWebViewShowsWithNoDispositionAskingForAFileIsShown)
{
    struct Row {
        const char* name;
        NavigationResponse response;
        ResponsePolicy expected;
    };
    // The disposition type is the part before the semicolon, trimmed and compared without regard
    // to case, so ` INLINE ;` reads as inline. Blank text counts as no disposition, while
    // `filename=notes.txt` alone is taken for an unknown type and refused.
    std::vector<Row> rows {
        { "a page", { true, std::nullopt }, ResponsePolicy::Show },
        { "a page, inline", { true, "inline" }, ResponsePolicy::Show },
        { "a page, inline with a file name", { true, R"( INLINE ; filename="notes.txt")" }, ResponsePolicy::Show },
        { "a page with an empty disposition", { true, " \t" }, ResponsePolicy::Show },
        { "an attachment of a type the web view shows", { true, R"(attachment; filename="notes.txt")" }, ResponsePolicy::Refuse },
        { "an attachment, in capitals and spaced", { true, "\tAttachment ;filename=notes.txt" }, ResponsePolicy::Refuse },
        { "an attachment with no parameters", { true, "attachment" }, ResponsePolicy::Refuse },
        { "a disposition type nobody knows", { true, "x-save-me" }, ResponsePolicy::Refuse },
        { "a file name with no type", { true, "filename=notes.txt" }, ResponsePolicy::Refuse },
        { "a disk image", { false, std::nullopt }, ResponsePolicy::Refuse },
        { "a disk image, inline", { false, "inline" }, ResponsePolicy::Refuse },
    };
    for (auto const& row : rows)
        EXPECT_EQ(navigation_response_policy(row.response), row.expected) << row.name;
}
