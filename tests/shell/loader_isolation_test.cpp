// Keeping `loader` to its own pages where the web view has no isolation of its own (the Mac).

#include "shell/history_entries.hpp"
#include "shell/loader_isolation.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::shell;

// Checks, with no window, who may reach a `loader` address. A navigation is judged by its URL, its
// target, the page the window is on and whether the hub started it; a request, by the address of
// the document that asks. HubNavigationNote remembers the hub's own navigation until its URL turns
// up. The history test uses PageSecrets and HistoryEntries in turn: a secret is issued, a page is
// committed, and the commit settles which secrets can be admitted.
TEST(LoaderIsolation, NavigationsToLoaderStayInTheMainFrameOfLoaderPagesOrTheHubsOwn)
{
    struct Row {
        const char* name;
        NavigationRequest request;
        NavigationPolicy expected;
    };
    const std::optional<std::string> loader_page = "loader://localhost/";
    const std::optional<std::string> web_page = "https://example.com/";
    // A loader address needs the main frame, and with it either a loader page on screen or the
    // hub's own mark. The mark does not help a subframe. LOADER in capitals is refused too, so the
    // scheme's case must not matter.
    std::vector<Row> rows {
        { "loader from a loader page", { "loader://localhost/offline", NavigationTarget::MainFrame, loader_page, false },
            NavigationPolicy::Allow },
        { "loader from a web page", { "loader://localhost/", NavigationTarget::MainFrame, web_page, false },
            NavigationPolicy::Cancel },
        { "loader before any page", { "loader://localhost/", NavigationTarget::MainFrame, std::nullopt, false },
            NavigationPolicy::Cancel },
        { "the hub's own loader navigation from a web page",
            { "loader://localhost/", NavigationTarget::MainFrame, web_page, true }, NavigationPolicy::Allow },
        { "loader in a subframe of a loader page", { "loader://localhost/x", NavigationTarget::Subframe, loader_page, false },
            NavigationPolicy::Cancel },
        { "loader in a subframe, even the hub's own", { "loader://localhost/x", NavigationTarget::Subframe, loader_page, true },
            NavigationPolicy::Cancel },
        { "loader in a new window", { "LOADER://localhost/", NavigationTarget::NewWindow, loader_page, false },
            NavigationPolicy::Cancel },
        { "a web page from a loader page", { "https://example.com/", NavigationTarget::MainFrame, loader_page, false },
            NavigationPolicy::Allow },
        { "a web page in a subframe of a web page", { "https://example.com/ad", NavigationTarget::Subframe, web_page, false },
            NavigationPolicy::Allow },
    };
    for (auto const& row : rows)
        EXPECT_EQ(loader_navigation_policy(row.request), row.expected) << row.name;
}

TEST(LoaderIsolation, OnlyALoaderDocumentsRequestsAreAnsweredAndOnlyTheMainWindowsLoaderPageIsItsPage)
{
    EXPECT_TRUE(loader_request_admitted("loader://localhost/"));
    EXPECT_FALSE(loader_request_admitted("https://example.com/"));
    EXPECT_FALSE(loader_request_admitted(""));
    // Both facts must hold, the main window and a loader address; with one missing, or no address
    // at all, the answer is Other.
    EXPECT_EQ(loader_requester(true, "loader://localhost/"), SchemeRequester::SchemePageOfMainWindow);
    EXPECT_EQ(loader_requester(false, "loader://localhost/"), SchemeRequester::Other);
    EXPECT_EQ(loader_requester(true, "https://example.com/"), SchemeRequester::Other);
    EXPECT_EQ(loader_requester(true, std::nullopt), SchemeRequester::Other);
}

TEST(LoaderIsolation, TheHubsNoteLetsOneNavigationToItsURLThrough)
{
    HubNavigationNote note;
    EXPECT_FALSE(note.take("loader://localhost/"));
    note.note("http://localhost:5174");
    // A miss must leave the note in place, or the matching URL on the next line would be turned
    // away.
    EXPECT_FALSE(note.take("http://localhost:5174/other"));
    EXPECT_TRUE(note.take("http://localhost:5174/")) << "the web view's spelling of the same URL";
    // The match above used up the note, so a second navigation to the same URL needs a new one.
    EXPECT_FALSE(note.take("http://localhost:5174/"));
    note.note("loader://localhost/");
    EXPECT_TRUE(note.take("loader://localhost/"));
}

TEST(HistoryEntries, AnEntryComeBackToKeepsItsSecretAndEntriesGoneFromTheListAreLetGo)
{
    int secrets_made = 0;
    PageSecrets secrets([&]() -> Result<std::string> { return "secret-" + std::to_string(++secrets_made); });
    // The history must work on this same object: the test issues and admits on it directly and
    // expects to see what page_committed changed.
    HistoryEntries history(secrets);
    int first_entry = 0, second_entry = 0;

    auto first_secret = *secrets.issue();
    EXPECT_EQ(history.page_committed(&first_entry, {}), (std::set<const void*> { &first_entry }));
    EXPECT_TRUE(secrets.admit(first_secret));

    auto second_secret = *secrets.issue();
    EXPECT_EQ(history.page_committed(&second_entry, { &first_entry }), (std::set<const void*> { &first_entry, &second_entry }));
    // Once the second page has used its own secret, the first page's opens nothing.
    EXPECT_TRUE(secrets.admit(second_secret));
    EXPECT_FALSE(secrets.admit(first_secret));

    // Back to the first entry, its document kept in the back/forward cache: its secret holds.
    (void)secrets.issue();
    // The call carries no mark of a return: first_entry has to be recognised from the commits
    // before, the last of which still listed it.
    history.page_committed(&first_entry, { &second_entry });
    EXPECT_TRUE(secrets.admit(first_secret));

    // A new page in place of the forward list: the second entry is let go.
    (void)secrets.issue();
    int third_entry = 0;
    // The set is the committed entry plus the list handed in; second_entry is in neither, so it
    // drops out.
    EXPECT_EQ(history.page_committed(&third_entry, { &first_entry }), (std::set<const void*> { &first_entry, &third_entry }));
}
