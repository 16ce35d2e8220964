// What a posted message must show before a command runs, decided without a window: the
// backends hand in the text, the frame that posted it when they know it, and whether the page on
// screen is local, and answer the page with what comes back.

#include "app/build_settings.hpp"
#include "main/command_handler.hpp"
#include "shell/message_admission.hpp"
#include "support/headless_dispatch.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

using namespace quillfrost_hub;
using namespace quillfrost_hub::shell;
using quillfrost_hub::testing::HeadlessDispatch;
using quillfrost_hub::testing::RecordingResponder;

namespace {

// Takes a posted message from its text to its answer with no web view. numbered_secrets and
// WindowHistory bring PageSecrets to a known state, with_secrets writes those secrets into a
// case's text, and admit_message or deliver_message judges the message by frame, page on screen
// and secret before it looks at the arguments. Admission changes state: a secret accepted from the
// page rules out the others it might have held. The last test drives PageSecrets alone through
// issue, commit and admit.
const std::string not_allowed = "not allowed: the page is not a local page of the main window";

// Secrets numbered in the order they are issued, so that a case can name the one it sends.
PageSecrets numbered_secrets()
{
    // The count lives in the lambda, so each PageSecrets built here starts again at secret-1,
    // whatever other cases have issued.
    return PageSecrets([count = 0]() mutable { return "secret-" + std::to_string(++count); });
}

// The window's history as the cases below need it: a page that was replaced (it held secret-1),
// the page on screen (secret-2, which it has used once), and a load under way that has committed
// nothing yet (secret-3).
struct WindowHistory {
    // The address is what matters, not the number: commit takes a pointer that stands for a
    // history entry.
    int replaced_page = 0;
    int page_on_screen = 0;
    // Member initialisers run before the constructor body, which already issues from this object.
    PageSecrets secrets = numbered_secrets();

    // Leaves secret-2 as the one accepted. The order matters: after the second commit alone the
    // new page might still hold secret-1, and it is the admit of secret-2 that shuts it out.
    // Secret-3 is issued after the last commit, so it belongs to no page yet.
    WindowHistory()
    {
        (void)secrets.issue();
        // The false marks a page that is new in the history; true is for an entry gone back to.
        secrets.commit(&replaced_page, false);
        (void)secrets.issue();
        secrets.commit(&page_on_screen, false);
        (void)secrets.admit("secret-2");
        (void)secrets.issue();
    }
};

// The message with {on-screen}, {replaced} and {loading} replaced by those pages' secrets.
std::string with_secrets(std::string text)
{
    for (auto const& [name, secret] : { std::pair { "{replaced}", "secret-1" }, std::pair { "{on-screen}", "secret-2" },
             std::pair { "{loading}", "secret-3" } }) {
        // Each search starts from the front again, which comes to an end because no secret
        // contains a placeholder.
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name))
            text.replace(at, std::string_view(name).size(), secret);
    }
    return text;
}

// "run COMMAND ARGUMENTS" or "refuse MESSAGE".
std::string outcome(const Result<AdmittedInvocation>& admitted)
{
    if (!admitted)
        return "refuse " + admitted.message();
    // An empty command leaves two spaces in a row, so a message without a command reads `run  {}`.
    return "run " + admitted->command + " " + to_compact_json(admitted->arguments);
}

}

// A command runs when the page is local, the frame is not known to be a subframe and the secret is
// that of the page on screen. A refusal names the command if the text parses and gives one as a
// string, and says (none) otherwise, as for the text that is one brace short. Missing args become
// {}, but null, an array or a string in their place is refused.
TEST(MessageAdmission, OnlyTheMainFrameOfTheLocalPageOnScreenRunsCommandsWithItsSecret)
{
    auto const local = PageOnScreen::Local;
    auto const not_local = PageOnScreen::NotLocal;
    struct Case {
        const char* text;
        // Unreported is for a backend that does not know the frame. It passes like Main, which
        // leaves the page and the secret to decide.
        PostingFrame frame;
        PageOnScreen page;
        std::string expected;
    } const cases[] = {
        { R"({"secret":"{on-screen}","command":"get_build_id","args":{}})", PostingFrame::Main, local, "run get_build_id {}" },
        { R"({"secret":"{on-screen}","command":"get_build_id","args":{}})", PostingFrame::Unreported, local,
            "run get_build_id {}" },
        { R"({"secret":"{on-screen}","command":"get_build_id","args":{}})", PostingFrame::Subframe, local,
            "refuse Command get_build_id " + not_allowed },
        { R"({"secret":"{on-screen}","command":"get_build_id","args":{}})", PostingFrame::Main, not_local,
            "refuse Command get_build_id " + not_allowed },
        { R"({"secret":"{replaced}","command":"get_build_id","args":{}})", PostingFrame::Main, local,
            "refuse Command get_build_id " + not_allowed },
        { R"({"secret":"{loading}","command":"get_build_id","args":{}})", PostingFrame::Main, local,
            "refuse Command get_build_id " + not_allowed },
        { R"({"command":"get_build_id","args":{}})", PostingFrame::Main, local, "refuse Command get_build_id " + not_allowed },
        { R"({"secret":"","command":"get_build_id"})", PostingFrame::Main, local, "refuse Command get_build_id " + not_allowed },
        { R"({"secret":["{on-screen}"],"command":"get_build_id"})", PostingFrame::Main, local,
            "refuse Command get_build_id " + not_allowed },
        { R"({"secret":"{on-screen}","command":"launch_app","args":{"appId":"corvane"},"extra":1})", PostingFrame::Main, local,
            R"(run launch_app {"appId":"corvane"})" },
        { R"({"secret":"{on-screen}","command":"get_build_id"})", PostingFrame::Main, local, "run get_build_id {}" },
        // The handler declines the empty name with its unknown-command error.
        { R"({"secret":"{on-screen}"})", PostingFrame::Main, local, "run  {}" },
        { R"({"command":7})", PostingFrame::Main, local, "refuse Command (none) " + not_allowed },
        { R"({"secret":"{on-screen}","command":7})", PostingFrame::Main, not_local, "refuse Command (none) " + not_allowed },
        { "", PostingFrame::Main, local, "refuse Command (none) " + not_allowed },
        { "get_build_id", PostingFrame::Main, local, "refuse Command (none) " + not_allowed },
        { R"(["{on-screen}","get_build_id"])", PostingFrame::Main, local, "refuse Command (none) " + not_allowed },
        { R"({"secret":"{on-screen}","command":"get_build_id","args":{})", PostingFrame::Main, local,
            "refuse Command (none) " + not_allowed },
        { R"({"secret":"{on-screen}","command":"get_build_id","args":null})", PostingFrame::Main, local,
            "refuse invalid args for command `get_build_id`: the arguments must be an object" },
        { R"({"secret":"{on-screen}","command":"launch_app","args":["corvane"]})", PostingFrame::Main, local,
            "refuse invalid args for command `launch_app`: the arguments must be an object" },
        { R"({"secret":"{on-screen}","command":"launch_app","args":"corvane"})", PostingFrame::Main, local,
            "refuse invalid args for command `launch_app`: the arguments must be an object" },
        // Who may ask is settled before what is asked.
        { R"({"secret":"{replaced}","command":"launch_app","args":"corvane"})", PostingFrame::Main, local,
            "refuse Command launch_app " + not_allowed },
    };
    for (auto const& c : cases) {
        // Built anew for each case, because an accepted message settles which secret the page
        // holds and that must not carry over to the next row.
        WindowHistory history;
        auto text = with_secrets(c.text);
        // A failure prints the text as it was before the secrets went in, so the placeholder still
        // tells which page's secret was sent.
        EXPECT_EQ(outcome(admit_message({ text, c.frame, c.page }, history.secrets)), c.expected) << c.text;
    }
}

// A refused message must not count as proof of a secret. Secret-1 is sent from a subframe and then
// with a page that is not local; had either try settled the page on secret-1, the message with
// secret-3 that follows would be refused.
TEST(MessageAdmission, ARefusedMessageLeavesThePageEverySecretItMayHold)
{
    // Back at a page that may be the one kept in the back/forward cache (holding secret-1) or one
    // loaded afresh (holding secret-3): both are accepted until the page proves which it holds.
    int first = 0;
    int second = 0;
    auto secrets = numbered_secrets();
    (void)secrets.issue();
    secrets.commit(&first, false);
    (void)secrets.issue();
    secrets.commit(&second, false);
    (void)secrets.issue();
    // The true says the window went back to an entry it has already shown; secret-3 is the newest
    // one issued by then.
    secrets.commit(&first, true);

    // Neither text has args, which admission reads as an empty object, so the two differ in their
    // secret alone.
    auto const cached = R"({"secret":"secret-1","command":"get_build_id"})";
    auto const fresh = R"({"secret":"secret-3","command":"get_build_id"})";
    EXPECT_FALSE(admit_message({ cached, PostingFrame::Subframe, PageOnScreen::Local }, secrets));
    EXPECT_FALSE(admit_message({ cached, PostingFrame::Main, PageOnScreen::NotLocal }, secrets));
    EXPECT_TRUE(admit_message({ fresh, PostingFrame::Main, PageOnScreen::Local }, secrets));
    // Frame and page are right this time, so it is the secret that fails: the accepted secret-3
    // has ruled out secret-1.
    EXPECT_FALSE(admit_message({ cached, PostingFrame::Main, PageOnScreen::Local }, secrets));
}

// One answer is due on each path: a refusal at admission, an error from the handler, or its
// result. `launch_app` shows the first two. Args of 5 are no object and fail admission, while
// {"appId":5} is an object, gets through, and is declined by the handler because the value is a
// number.
TEST(MessageAdmission, ThePageIsAnsweredOnceWhetherTheCommandRunsOrNot)
{
    HeadlessDispatch hub(shipped_build_settings());
    // Refers to hub, which is therefore declared first and outlives it.
    CommandHandler const commands = [&](Invocation invocation) { return dispatch_command(hub.handle(), std::move(invocation)); };
    struct Case {
        const char* text;
        PageOnScreen page;
        // A pointer, so that a row can have none. The null becomes an empty CommandHandler at the
        // call, and the page must then get the same `not found` as for an unknown command.
        const CommandHandler* handler;
        std::string answer;
    } const cases[] = {
        { R"({"secret":"{on-screen}","command":"get_build_id"})", PageOnScreen::Local, &commands,
            R"(resolve "0.1.4|2026-06-17T21")" },
        { R"({"secret":"{on-screen}","command":"get_build_id"})", PageOnScreen::NotLocal, &commands,
            "reject Command get_build_id " + not_allowed },
        { R"({"secret":"{on-screen}","command":"get_build_idx"})", PageOnScreen::Local, &commands,
            "reject Command get_build_idx not found" },
        { R"({"secret":"{on-screen}"})", PageOnScreen::Local, &commands, "reject Command  not found" },
        { R"({"secret":"{on-screen}","command":"launch_app","args":{"appId":5}})", PageOnScreen::Local, &commands,
            "reject invalid args `appId` for command `launch_app`: expected a string, found a number" },
        { R"({"secret":"{on-screen}","command":"launch_app","args":5})", PageOnScreen::Local, &commands,
            "reject invalid args for command `launch_app`: the arguments must be an object" },
        { R"({"secret":"{on-screen}","command":"get_build_id"})", PageOnScreen::Local, nullptr,
            "reject Command get_build_id not found" },
    };
    for (auto const& c : cases) {
        WindowHistory history;
        auto text = with_secrets(c.text);
        auto responder = std::make_shared<RecordingResponder>();
        deliver_message(
            { text, PostingFrame::Main, c.page }, history.secrets, c.handler ? *c.handler : CommandHandler(), responder);
        // Comparing the whole list catches a second answer as well as a missing one.
        EXPECT_EQ(responder->answers(), std::vector { c.answer }) << c.text;
    }
}

// Depth is counted from the arguments object, which is level one: json_nesting_limit - 1 arrays
// inside it just fit, and one more is refused. The replaced page's message is far deeper still but
// gets the not-allowed answer, because the secret is checked before the arguments.
TEST(MessageAdmission, ArgumentsNestedTooDeepAreRefusedOnceThePageIsKnown)
{
    // nested(3) gives `[[[]]]`, so the text is twice as long as it is deep.
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // This makes 400,000 characters, deep enough that code calling itself once per level could run
    // out of stack before it refuses.
    std::string const deep = nested(200'000);
    std::string const too_deep = "reject invalid args for command `get_build_id`: recursion limit exceeded";
    HeadlessDispatch hub(shipped_build_settings());
    CommandHandler const commands = [&](Invocation invocation) { return dispatch_command(hub.handle(), std::move(invocation)); };
    struct Case {
        // Owns its text, since the rows are joined at run time and no literal stands behind them.
        std::string text;
        std::string answer;
    } const cases[] = {
        // The arguments object and what it holds make as many levels as outside JSON may have.
        { R"({"secret":"{on-screen}","command":"get_build_id","args":{"ignored":)" + nested(json_nesting_limit - 1) + "}}",
            R"(resolve "0.1.4|2026-06-17T21")" },
        { R"({"secret":"{on-screen}","command":"get_build_id","args":{"ignored":)" + nested(json_nesting_limit) + "}}",
            too_deep },
        { R"({"secret":"{on-screen}","command":"get_build_id","args":{"ignored":)" + deep + "}}", too_deep },
        { R"({"secret":"{on-screen}","command":"get_build_id","args":)" + deep + "}", too_deep },
        { R"({"secret":"{replaced}","command":"get_build_id","args":{"ignored":)" + deep + "}}",
            "reject Command get_build_id " + not_allowed },
        // What is not read is not copied, however deep.
        { R"({"secret":"{on-screen}","command":"get_build_id","args":{},"ignored":)" + deep + "}",
            R"(resolve "0.1.4|2026-06-17T21")" },
    };
    for (auto const& c : cases) {
        WindowHistory history;
        auto responder = std::make_shared<RecordingResponder>();
        auto text = with_secrets(c.text);
        deliver_message({ text, PostingFrame::Main, PageOnScreen::Local }, history.secrets, commands, responder);
        // The start is enough to show the secret and the command; the whole text can pass 400,000
        // characters.
        EXPECT_EQ(responder->answers(), std::vector { c.answer }) << c.text.substr(0, 90);
    }
}

// After a commit several secrets may be open, because the document may have been given any of
// those issued since a page last proved its own. The first one admitted settles it and shuts out
// the rest; a refused one settles nothing. In the last row nine secrets are issued and the commit
// keeps secret-2 to secret-9. Secret-1 is too old, secret-2 is admitted, and secret-9 is then
// refused because the page has proved secret-2, not because of its age.
TEST(PageSecrets, APageKeepsItsSecretUntilAnotherDocumentIsCommittedInItsPlaceAndProvesItsOwn)
{
    // Steps, in order: "load" issues the next secret (secret-1, secret-2, …), "commit P" commits a
    // document for history entry P, "return P" commits one for an entry gone back to, "keep P"
    // leaves only that entry in the history, "admit N" and "refuse N" check secret-N.
    struct Case {
        const char* name;
        // Numbers count the loads, not the pages. In the row where A returns twice, the third load
        // ends with A proving secret-1, so secret-3 is no longer open to it. The fifth load brings
        // A back again: secret-3 is refused and secret-1 still works.
        const char* steps;
    } const cases[] = {
        { "the page's own secret", "load commit A admit 1" },
        { "nothing is on screen before the first commit", "load refuse 1" },
        { "loads that commit nothing change nothing", "load commit A load load admit 1 refuse 2 refuse 3" },
        { "the replaced page's secret, once the page proved its own", "load commit A load commit B admit 2 refuse 1" },
        { "a page committed before its script change arrived holds the replaced page's secret",
            "load commit A admit 1 load commit B admit 1 refuse 2" },
        { "a secret older than the replaced page's own", "load commit A load commit B admit 2 load commit C refuse 1 admit 3" },
        { "a page replacing one that never posted may hold any secret since",
            "load commit A load commit B load commit C admit 1 refuse 2 refuse 3" },
        { "overlapping loads: the page proves which secret it holds", "load load commit A admit 1 refuse 2" },
        { "a page from the back/forward cache keeps its secret", "load commit A load commit B load return A admit 1 refuse 3" },
        { "a page loaded afresh on return holds the new one", "load commit A load commit B load return A admit 3 refuse 1" },
        { "the secret a returning page proved is the one remembered for it",
            "load commit A admit 1 load commit B load return A admit 1 load commit C admit 4 load return A refuse 3 admit 1" },
        { "a forgotten entry's secret", "load commit A admit 1 load commit B admit 2 keep B load return A refuse 1 admit 3" },
        { "only the last eight loads before a commit count",
            "load load load load load load load load load commit A refuse 1 admit 2 refuse 9" },
    };
    for (auto const& c : cases) {
        // Made anew, so that the numbers in a row count from that row's own first load.
        auto secrets = numbered_secrets();
        // A map does not move its elements when others are added, so a letter keeps one address
        // for the whole case and `return A` passes the same pointer as `commit A` did.
        std::map<std::string, int> entries;
        std::istringstream steps(c.steps);
        for (std::string step, operand; steps >> step;) {
            if (step == "load") {
                (void)secrets.issue();
                // `load` has no operand; reading one would swallow the next step.
                continue;
            }
            steps >> operand;
            // The two steps differ just in the flag they pass. `keep B` hands over a set without
            // A, so when A comes back later its old secret-1 is refused and the newly issued
            // secret-3 is admitted.
            if (step == "commit" || step == "return")
                secrets.commit(&entries[operand], step == "return");
            else if (step == "keep")
                secrets.keep_only({ &entries[operand] });
            else
                EXPECT_EQ(secrets.admit("secret-" + operand), step == "admit") << c.name << ": " << step << " " << operand;
        }
    }
}
