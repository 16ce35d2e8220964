// The Cocoa backend run on Linux against stand-ins of AppKit and WebKit (GCC's Objective-C
// runtime): the test plays WebKit and the user while NSApplication's run runs.

#include "shell/cocoa/cocoa_application.hpp"
#include "support/cocoa/stand_ins.hpp"
#include "sys/json/json.hpp"

#include <gtest/gtest.h>
#include <thread>

using namespace quillfrost_hub;
using namespace quillfrost_hub::shell;
using namespace quillfrost_hub::testing::cocoa;

namespace {

constexpr long policy_cancel = 0;
constexpr long policy_allow = 1;
constexpr const char* start_page = "loader://localhost/";
constexpr const char* web_page = "https://example.com/news";

// The secret is escaped as JSON, but the command and the arguments are pasted in as they are, so
// arguments must already be valid JSON. For secret s and command echo the result is
// {"secret":"s","command":"echo","args":{}}.
std::string message_text(const std::string& secret, const std::string& command, const std::string& arguments = "{}")
{
    return R"({"secret":)" + to_compact_json(Json(secret)) + R"(,"command":")" + command + R"(","args":)" + arguments + "}";
}

// Takes the wording from permission_error, so the expectation follows a change of the message,
// while the shape of the reply stays fixed here.
std::string refusal(const std::string& command)
{
    return R"({"ok":false,"error":)" + to_compact_json(Json(permission_error(command))) + "}";
}

// GoogleTest makes a new fixture for each test, so the recordings start empty, but they do carry
// over between several runs inside one test.
class CocoaBackend : public ::testing::Test {
public:
    // Just stores the callbacks; none of them is called before run() hands the registration to the
    // backend. They capture this, which holds because the fixture outlives the run.
    CocoaBackend()
    {
        // Keeps the shell's address for the steps and asks for the start page, which the first
        // step queued by run() then loads. The ASSERT leaves this lambda and not the test, so the
        // lambda has to return void.
        registration.setup = [this](Shell& given) {
            shell = &given;
            ASSERT_TRUE(given.find_window("main")->navigate(start_page));
        };
        // Records the call before deciding on it, so a declined command would show up in
        // invocations too. An entry reads like: echo {"name":"Corvane"}.
        registration.commands = [this](const Invocation& invocation) {
            invocations.push_back(invocation.command + " " + to_compact_json(invocation.arguments));
            // Resolves while the callback is still running, which lets a test tell an answer sent
            // on the spot from one sent through the main queue.
            if (invocation.command == "echo")
                invocation.responder->resolve(to_compact_json(invocation.arguments));
            // Accepting without resolving makes the backend responsible for the reply: the page
            // must still get an answer when the responder is gone.
            if (invocation.command == "forget")
                return Dispatch::accepted(); // the responder goes unanswered
            return invocation.command == "echo" ? Dispatch::accepted() : Dispatch::declined();
        };
        // Gives the same page for whatever path is asked. The content type is a field of its own,
        // apart from the header list, so a test can see how the backend merges the two.
        registration.loader_scheme = [this](const SchemeRequest& request) {
            scheme_requests.push_back(request);
            return SchemeResponse { 200, "text/html", "<p>start</p>", { { "cache-control", "no-store" } } };
        };
    }

    // Runs the hub with these steps of WebKit and the user; the window closes after the last.
    void run(std::vector<std::function<void()>> steps)
    {
        // The start page loads first, as the setup step asked.
        stand_ins.user_steps.push_back([this] { stand_ins.load_requested_url(); });
        // The steps capture the test's locals by reference; that is sound because run() does not
        // return before the event loop has ended.
        for (auto& step : steps)
            stand_ins.user_steps.push_back(std::move(step));
        // Closing has to come last, since it is what ends the event loop and lets the call below
        // return.
        stand_ins.user_steps.push_back([this] { stand_ins.close_window(); });
        // Blocks this thread, which plays the main thread, while the queued steps run inside it.
        auto ran = run_cocoa_application(options, registration);
        // A failed ASSERT here returns from run() and not from the test, so the caller's own
        // checks still execute.
        ASSERT_TRUE(ran) << ran.message();
        EXPECT_TRUE(stand_ins.run_returned);
    }

    // Plays a main-frame navigation in WebKit's order: policy decision, provisional load, commit.
    // The three happen in one turn without draining the main queue, so work the backend queued at
    // the start of the load has not run by the commit. The race test depends on that.
    void load(const std::string& url)
    {
        // decide gives an optional, so a navigation left undecided fails this check as well as a
        // cancelled one.
        ASSERT_EQ(stand_ins.decide(url, Frame::Main), policy_allow) << url;
        stand_ins.start_provisional_load();
        stand_ins.commit(url);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    StandIns stand_ins;
    // The four sizes differ from one another, so swapping width with height, or a size with its
    // minimum, fails the window checks.
    WindowOptions options { .window_label = "main",
        .title = "Quillfrost",
        .width = 1200,
        .height = 800,
        .minimum_width = 900,
        .minimum_height = 600,
        .prefer_dark_theme = true,
        .front_end_url = "http://localhost:5174/hub",
        .start_page_url = start_page,
        .version = "0.1.4",
        .bundle_identifier = "pro.quillfrost.hub" };
    Registration registration;
    // Null until the setup callback runs, and set again by each run; the steps use it while the
    // loop is going.
    Shell* shell { nullptr };
    // One string per call, the command and its compact JSON arguments, in order of arrival.
    std::vector<std::string> invocations;
    std::vector<SchemeRequest> scheme_requests;
};

TEST_F(CocoaBackend, BuildsOneDarkWindowAroundTheWebViewAndClosingItEndsTheEventLoop)
{
    id new_window = nullptr;
    run({ [&] { new_window = stand_ins.ask_for_new_window("https://example.com/popup"); } });
    auto& application = stand_ins.record_of(stand_ins.application);
    EXPECT_EQ(application.numbers["activationPolicy"], 0);
    EXPECT_EQ(stand_ins.text_of(application.objects["appearance"]), "NSAppearanceNameDarkAqua");
    auto& window = stand_ins.record_of(stand_ins.window);
    EXPECT_EQ(window.numbers["width"], 1200);
    EXPECT_EQ(window.numbers["height"], 800);
    // The limit is set on the content area, so the height of the title bar does not count towards
    // the 600.
    EXPECT_EQ(window.numbers["contentMinSize.width"], 900);
    EXPECT_EQ(window.numbers["contentMinSize.height"], 600);
    // The four style bits add up: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(window.numbers["styleMask"], 15) << "titled, closable, miniaturizable, resizable";
    // An NSWindow made in code releases itself on closing unless told otherwise, which would take
    // away a reference the backend still counts on.
    EXPECT_EQ(window.numbers["releasedWhenClosed"], 0);
    EXPECT_EQ(stand_ins.text_of(window.objects["title"]), "Quillfrost");
    EXPECT_EQ(window.objects["contentView"], stand_ins.web_view);
    // Shows that the window was brought to the screen and not merely created.
    EXPECT_NE(std::find(window.received.begin(), window.received.end(), "makeKeyAndOrderFront:"), window.received.end());
    // Closing: stop: and an application-defined event, so that run returns at once.
    EXPECT_TRUE(stand_ins.stop_sent);
    // In AppKit, stop: just sets a flag that run looks at after handling an event. Without a
    // posted event the loop could sit waiting until the user happened to do something.
    EXPECT_TRUE(stand_ins.event_posted_after_stop);
    // The bridge: at document start, main frame only, and a handler with reply in the page's world.
    auto* controller = stand_ins.record_of(stand_ins.configuration).objects["userContentController"];
    // at(0) throws when no script was added, so a missing bridge fails the test instead of reading
    // past the end.
    auto& script = stand_ins.record_of(stand_ins.record_of(controller).items.at(0));
    EXPECT_EQ(script.numbers["injectionTime"], 0);
    EXPECT_EQ(script.numbers["forMainFrameOnly"], 1);
    EXPECT_EQ(stand_ins.text_of(stand_ins.record_of(controller).objects["contentWorld:quillfrost"]), "page");
    // Returning nil from the delegate tells WebKit to open no window for the popup.
    EXPECT_EQ(new_window, nullptr);
}

TEST_F(CocoaBackend, ALocalPagesCallReachesTheCommandAndIsAnsweredOnceOnTheMainQueue)
{
    // Shared, because the replies are filled in after the step that posted the messages has ended.
    std::shared_ptr<Reply> answered, forgotten;
    std::string url_on_screen;
    run({ [&] {
        auto secret = stand_ins.bridge_secret();
        answered = stand_ins.post_message(message_text(secret, "echo", R"({"name":"Corvane"})"), Frame::Main);
        forgotten = stand_ins.post_message(message_text(secret, "forget"), Frame::Main);
        EXPECT_EQ(answered->calls, 0) << "answered inside WebKit's call instead of on the main queue";
        // Read inside the step, while the window still exists.
        url_on_screen = *shell->find_window("main")->current_url();
    } });
    EXPECT_EQ(url_on_screen, start_page);
    // Both messages arrived, in the order they were posted, and the default arguments came through
    // as an empty object.
    EXPECT_EQ(invocations, (std::vector<std::string> { R"(echo {"name":"Corvane"})", "forget {}" }));
    EXPECT_EQ(answered->calls, 1);
    EXPECT_TRUE(answered->on_main_queue);
    // A non-nil error would reject the page's promise. The bridge reports failures as a value with
    // ok false instead, so the error stays nil for those too.
    EXPECT_TRUE(answered->error_was_nil);
    EXPECT_EQ(answered->value, R"({"ok":true,"value":{"name":"Corvane"}})");
    EXPECT_EQ(forgotten->calls, 1);
    // Without this closing answer the page's promise for an accepted but forgotten command would
    // stay pending.
    EXPECT_EQ(forgotten->value, R"({"ok":false,"error":"The command ended without an answer"})");
}

// Each row breaks one condition of a valid call, and each must end in exactly one refusal without
// the command running.
TEST_F(CocoaBackend, CallsFromASubframeAForeignPageOrWithAStaleSecretGetTheRefusal)
{
    struct Row {
        const char* name;
        std::function<std::shared_ptr<Reply>(StandIns&, CocoaBackend&)> call;
    };
    std::vector<Row> rows {
        { "a subframe of the local page",
            [](StandIns& stand_ins, CocoaBackend&) {
                // The secret is the right one, so the frame alone is the reason for the refusal.
                return stand_ins.post_message(message_text(stand_ins.bridge_secret(), "echo"), Frame::Sub);
            } },
        { "after a page of another origin was committed",
            [](StandIns& stand_ins, CocoaBackend& test) {
                // Read before the navigation, so the message carries a secret that was good for
                // the page just left.
                auto secret = stand_ins.bridge_secret();
                test.load(web_page);
                return stand_ins.post_message(message_text(secret, "echo"), Frame::Main);
            } },
        { "with the secret of the page before, once the page used its own",
            [](StandIns& stand_ins, CocoaBackend& test) {
                // The old secret is kept, the new page makes one call with its own, and after that
                // the old one must no longer work. The call in between matters: it is what shows
                // that the new page's script has arrived.
                auto secret = stand_ins.bridge_secret();
                test.load("loader://localhost/offline");
                (void)stand_ins.post_message(message_text(stand_ins.bridge_secret(), "echo"), Frame::Main);
                // That call in between was legitimate and ran echo, so its entry is removed before
                // the check that nothing ran.
                test.invocations.clear();
                return stand_ins.post_message(message_text(secret, "echo"), Frame::Main);
            } },
        { "with a body that is not a string",
            [](StandIns& stand_ins, CocoaBackend&) { return stand_ins.post_message(stand_ins.make("NSData"), Frame::Main); } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        StandIns* stand_ins_of_row = &stand_ins;
        std::shared_ptr<Reply> reply;
        // Every row is a complete run with its own window, on the same fixture.
        run({ [&] { reply = row.call(*stand_ins_of_row, *this); } });
        EXPECT_TRUE(invocations.empty());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->calls, 1);
        // No command name can be read from a body that is not a string, so that refusal names
        // (none). The row is recognised by the start of its name, so renaming it changes the
        // expected text.
        EXPECT_EQ(reply->value, refusal(std::string(row.name).starts_with("with a body") ? "(none)" : "echo"));
        // Left set, these flags would let the next row pass the run_returned check in run() even
        // if its loop had not returned.
        stand_ins.stop_sent = stand_ins.event_posted_after_stop = stand_ins.run_returned = false;
    }
}

TEST_F(CocoaBackend, ALoaderPagesSchemeTaskIsAnsweredAnotherDocumentsGets403AndAStoppedOneNothing)
{
    std::shared_ptr<SchemeTaskAnswer> own, foreign, stopped;
    run({ [&] {
        // The escaped space and the query are there to show what the route gets: the path stays
        // percent-encoded and loses ?size=64.
        own = stand_ins.start_scheme_task("loader://localhost/icons/Corvane%20Pro.png?size=64", start_page);
        foreign = stand_ins.start_scheme_task("loader://localhost/icons/x.png", web_page);
        stopped = stand_ins.start_scheme_task("loader://localhost/apps", start_page);
        // Stopped in the same turn it started, before the backend has had a chance to answer.
        // WebKit raises an exception when a stopped task is sent a response, data or a finish.
        stand_ins.stop_scheme_task(*stopped);
    } });
    // The foreign document's request is turned down before it reaches the route, and the stopped
    // one is dropped.
    ASSERT_EQ(scheme_requests.size(), 1u) << "only the loader page's request reaches the routes";
    EXPECT_EQ(scheme_requests[0].path, "/icons/Corvane%20Pro.png");
    EXPECT_EQ(scheme_requests[0].requester, SchemeRequester::SchemePageOfMainWindow);

    // What the backend asked of a task, leaving out that it held it while it was open.
    auto asked_of = [&](const SchemeTaskAnswer& answer) {
        // Works on a copy, so the filtering leaves the record itself untouched.
        auto received = stand_ins.record_of(answer.task).received;
        std::erase_if(received, [](const std::string& selector) { return selector == "retain" || selector == "release"; });
        return received;
    };
    // The return type is spelled out because a lambda would otherwise return a copy of the record.
    auto response_of = [&](const SchemeTaskAnswer& answer) -> Record& {
        return stand_ins.record_of(stand_ins.record_of(answer.task).objects["response"]);
    };
    // WebKit demands this order: the response first, then the data, then the finish.
    EXPECT_EQ(asked_of(*own), (std::vector<std::string> { "request", "didReceiveResponse:", "didReceiveData:", "didFinish" }));
    EXPECT_EQ(stand_ins.record_of(own->task).text, "<p>start</p>");
    auto& response = response_of(*own);
    EXPECT_EQ(response.numbers["statusCode"], 200);
    EXPECT_EQ(stand_ins.text_of(response.objects["HTTPVersion"]), "HTTP/1.1");
    // The route's own headers come first and the content type is added after them.
    EXPECT_EQ(stand_ins.record_of(response.objects["allHeaderFields"]).entries,
        (std::vector<std::pair<std::string, std::string>> { { "cache-control", "no-store" }, { "Content-Type", "text/html" } }));

    EXPECT_EQ(response_of(*foreign).numbers["statusCode"], 403);
    EXPECT_EQ(asked_of(*stopped), (std::vector<std::string> { "request" }));
    // A count back at 1 means the backend's retains of the task were matched by releases.
    EXPECT_EQ(stand_ins.record_of(stopped->task).references, 1) << "the stopped task is still held";
}

// The order of the decisions matters: the first three are taken with the start page on screen, the
// rest with the web page there.
TEST_F(CocoaBackend, ThePolicyKeepsLoaderToItsOwnPagesButLetsTheHubsOwnNavigationThrough)
{
    std::vector<std::pair<std::string, std::optional<long>>> decided;
    auto decide = [&](const std::string& name, const std::string& url, Frame frame) {
        decided.emplace_back(name, stand_ins.decide(url, frame));
    };
    run({
        [&] {
            decide("loader in a subframe of a loader page", "loader://localhost/offline", Frame::Sub);
            decide("loader from a loader page", "loader://localhost/offline", Frame::Main);
            // Asking for a decision commits nothing, so the loader page stays on screen until
            // load() on the next line.
            decide("a web page from a loader page", web_page, Frame::Main);
            load(web_page);
            decide("loader from a web page", start_page, Frame::Main);
            // Marks the start page as the hub's own navigation. The request reaches the web view
            // after this step, so the next one takes it from loaded_urls.
            ASSERT_TRUE(shell->find_window("main")->navigate(start_page));
        },
        [&] { decide("the hub's own navigation from a web page", stand_ins.loaded_urls.back(), Frame::Main); },
        [&] { decide("the same navigation once more, from the web page", start_page, Frame::Main); },
    });
    // The last two entries have the same URL and the same page on screen but opposite results: the
    // hub's permission covers one navigation and is used up by the first decision.
    EXPECT_EQ(decided,
        (std::vector<std::pair<std::string, std::optional<long>>> {
            { "loader in a subframe of a loader page", policy_cancel },
            { "loader from a loader page", policy_allow },
            { "a web page from a loader page", policy_allow },
            { "loader from a web page", policy_cancel },
            { "the hub's own navigation from a web page", policy_allow },
            { "the same navigation once more, from the web page", policy_cancel },
        }));
}

TEST_F(CocoaBackend, AResponseTheWebViewWouldSaveIsCancelledAndAnyOtherAllowed)
{
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Row {
        const char* name;
        // Holds whether the web view can show the type, then the headers, which are absent for a
        // response that is not HTTP.
        OfferedResponse response;
        long expected;
    };
    // Either condition is enough to cancel: a type that cannot be shown, or a disposition of
    // attachment, whatever the case of the header's name. Without headers the type decides alone.
    std::vector<Row> rows {
        { "a page", { true, Headers { { "Content-Type", "text/html" } } }, policy_allow },
        { "a page shown inline", { true, Headers { { "Content-Disposition", "inline" } } }, policy_allow },
        { "an attachment of a type the web view shows",
            { true,
                Headers { { "Content-Type", "text/plain" }, { "Content-Disposition", R"(attachment; filename="notes.txt")" } } },
            policy_cancel },
        { "an attachment under a lower-case name", { true, Headers { { "content-disposition", "attachment" } } }, policy_cancel },
        { "a disk image", { false, Headers { { "Content-Type", "application/x-apple-diskimage" } } }, policy_cancel },
        { "a page of another scheme", { true, std::nullopt }, policy_allow },
        { "a disk image of another scheme", { false, std::nullopt }, policy_cancel },
    };
    // Each decision is paired with its row's name, so a failure shows which row went wrong.
    std::vector<std::pair<std::string, std::optional<long>>> decided, expected;
    run({ [&] {
        for (auto const& row : rows) {
            decided.emplace_back(row.name, stand_ins.decide_response(row.response));
            expected.emplace_back(row.name, row.expected);
        }
    } });
    EXPECT_EQ(decided, expected);
}

TEST_F(CocoaBackend, AnEventReachesALocalPageAndNotAForeignOne)
{
    std::vector<std::string> scripts_on_local, scripts_on_foreign;
    run({
        [&] { shell->emit("install-progress", R"({"stage":"verifying"})"); },
        [&] {
            // A copy taken before leaving the page; comparing it with the later list shows whether
            // the second event added a script.
            scripts_on_local = stand_ins.evaluated_scripts;
            load(web_page);
            shell->emit("install-progress", R"({"stage":"done"})");
        },
        [&] { scripts_on_foreign = stand_ins.evaluated_scripts; },
    });
    ASSERT_EQ(scripts_on_local.size(), 1u);
    // Searches for the call instead of comparing the whole script, so code around it does not
    // matter.
    EXPECT_NE(scripts_on_local[0].find(R"(window.__quillfrostDispatch("install-progress", {"stage":"verifying"});)"),
        std::string::npos);
    EXPECT_EQ(scripts_on_foreign, scripts_on_local) << "an event went to a page of another origin";
}

TEST_F(CocoaBackend, WindowCallsFromAnyThreadRunOnTheMainQueue)
{
    bool ran_on_main_thread = false;
    // A plain bool will do although another thread is involved: the task that sets it runs inside
    // drain() below, on the thread that reads it.
    bool ran_from_main_thread = false;
    run({ [&] {
        // Covers the call made from the main thread itself; the result is checked after the run,
        // so it may run at once or later.
        shell->run_on_main_thread([&] { ran_on_main_thread = stand_ins.main_queue().is_main_thread(); });
        std::thread other([&] {
            auto window = shell->find_window("main");
            (void)window->set_background_colour(Rgba { 255, 128, 0, 255 });
            (void)window->set_webview_background_colour(std::nullopt);
            shell->run_on_main_thread([&] { ran_from_main_thread = stand_ins.main_queue().is_main_thread(); });
        });
        // This step occupies the main thread, so it has to serve the queue itself. Joining the
        // thread first could deadlock if one of its calls waits for the main queue.
        while (!ran_from_main_thread) {
            stand_ins.main_queue().wait_for_work();
            stand_ins.main_queue().drain();
        }
        other.join();
        // An unknown label gives null and not the main window.
        EXPECT_EQ(shell->find_window("other"), nullptr);
    } });
    EXPECT_TRUE(ran_on_main_thread);
    EXPECT_TRUE(ran_from_main_thread);
    auto& window = stand_ins.record_of(stand_ins.window);
    auto& colour = stand_ins.record_of(window.objects["backgroundColor"]);
    EXPECT_EQ(colour.numbers["red"], 1.0);
    // Channels of 0 to 255 become fractions of 1, so 255 gives 1.0 and 128 gives 128/255, about
    // 0.502.
    EXPECT_EQ(colour.numbers["green"], 128 / 255.0);
    EXPECT_EQ(colour.numbers["blue"], 0.0);
    // A missing colour is passed on as nil, which takes the override away.
    EXPECT_EQ(stand_ins.record_of(stand_ins.web_view).objects["underPageBackgroundColor"], nullptr);
}

TEST_F(CocoaBackend, LongWorkHoldsAUserInitiatedActivityFromAnyThreadUntilItGoes)
{
    id process_info = nullptr;
    size_t activities_while_held = 0;
    bool ended_while_held = true;
    run({ [&] {
        std::thread command([&] {
            // The activity lasts as long as this object, so it has to be a named local: a
            // temporary would end it before the lines below look.
            auto long_work = shell->begin_long_work("Installing Corvane");
            process_info = stand_ins.process_info;
            auto& record = stand_ins.record_of(process_info);
            activities_while_held = record.items.size();
            // Uses contains because indexing would add the key and spoil the later look at it.
            ended_while_held = record.objects.contains("ended");
        });
        // Joining blocks the main thread, so the test would hang if beginning or ending long work
        // waited for the main queue.
        command.join();
    } });
    ASSERT_NE(process_info, nullptr);
    auto& record = stand_ins.record_of(process_info);
    EXPECT_EQ(activities_while_held, 1u);
    EXPECT_FALSE(ended_while_held);
    ASSERT_EQ(record.items.size(), 1u);
    auto& activity = stand_ins.record_of(record.items[0]);
    EXPECT_EQ(activity.numbers["options"], 0x00FFFFFF) << "NSActivityUserInitiated, idle system sleep disabled included";
    EXPECT_EQ(stand_ins.text_of(activity.objects["reason"]), "Installing Corvane");
    EXPECT_EQ(record.objects["ended"], record.items[0]) << "the activity begun is the one ended";
}

// Two loads overlap here: the web page's, started by the start page, and the hub's own, asked for
// meanwhile. Until the hub's page commits, each rule must go by the web page on screen and not by
// the page being waited for.
TEST_F(CocoaBackend, TheRulesDecideOnThePageWebKitCommittedWhileTheHubsOwnLoadIsPending)
{
    std::string on_screen, on_screen_after;
    std::optional<long> loader_from_the_page;
    std::shared_ptr<Reply> reply;
    std::vector<std::string> scripts_for_the_page;
    run({
        [&] {
            // The start page's own script goes to a web page; while that load runs, the hub asks
            // for a page of its own (the delayed navigation, show_offline).
            ASSERT_EQ(stand_ins.decide(web_page, Frame::Main), policy_allow);
            stand_ins.start_provisional_load();
            ASSERT_TRUE(shell->find_window("main")->navigate("loader://localhost/offline"));
        },
        [&] {
            ASSERT_EQ(stand_ins.loaded_urls.back(), "loader://localhost/offline") << "the hub's own load is not pending";
            // Belongs to the start page; the web page then tries to use it after its commit.
            auto secret = stand_ins.bridge_secret();
            stand_ins.commit(web_page);
            on_screen = *shell->find_window("main")->current_url();
            // A loader address other than the pending one, so the hub's permission does not cover
            // it and the web page's request is cancelled.
            loader_from_the_page = stand_ins.decide("loader://localhost/apps", Frame::Main);
            (void)stand_ins.start_scheme_task("loader://localhost/apps", "loader://localhost/apps");
            reply = stand_ins.post_message(message_text(secret, "echo"), Frame::Main);
            shell->emit("install-progress", R"({"stage":"verifying"})");
        },
        [&] {
            scripts_for_the_page = stand_ins.evaluated_scripts;
            // The hub's own load goes on.
            ASSERT_EQ(stand_ins.decide("loader://localhost/offline", Frame::Main), policy_allow);
            stand_ins.start_provisional_load();
            stand_ins.commit("loader://localhost/offline");
            on_screen_after = *shell->find_window("main")->current_url();
        },
    });
    EXPECT_EQ(on_screen, web_page);
    EXPECT_EQ(loader_from_the_page, policy_cancel) << "a web page was taken for a loader page";
    ASSERT_EQ(scheme_requests.size(), 1u);
    // The task names a loader page as its document, but a web page is the one committed, so the
    // route is not told that the main window's own page is asking.
    EXPECT_EQ(scheme_requests[0].requester, SchemeRequester::Other);
    EXPECT_TRUE(invocations.empty()) << "a web page ran a command";
    EXPECT_EQ(reply->value, refusal("echo"));
    EXPECT_TRUE(scripts_for_the_page.empty()) << "an event went to a web page";
    EXPECT_EQ(on_screen_after, "loader://localhost/offline");
}

TEST_F(CocoaBackend, APageCommittedBeforeItsScriptChangeArrivedKeepsItsBridgeAndAForeignOneStillGetsNothing)
{
    // The secret of the script the controller holds now, which the next document gets once the
    // change has reached the web content process.
    auto newest_secret = [&] {
        auto* controller = stand_ins.record_of(stand_ins.configuration).objects["userContentController"];
        auto const& source = stand_ins.record_of(stand_ins.record_of(controller).items.back()).text;
        auto start = source.find("const secret = \"") + std::string("const secret = \"").size();
        return source.substr(start, source.find('"', start) - start);
    };
    std::vector<std::pair<std::string, std::shared_ptr<Reply>>> replies;
    // Numbers each message with the count of replies so far, so a reply can be matched to its
    // message: the first echo returns n 0, and the one after the refused subframe call returns n
    // 2.
    auto post = [&](const std::string& name, const std::string& secret, Frame frame = Frame::Main) {
        replies.emplace_back(
            name, stand_ins.post_message(message_text(secret, "echo", "{\"n\":" + std::to_string(replies.size()) + "}"), frame));
    };
    std::string replaced;
    run({
        [&] {
            // The response wins the race: the page commits in the turn its load started, before
            // the script with its own secret has reached the web content process.
            load("loader://localhost/offline");
            // Shows that the race really took place: the document runs the earlier script while
            // the controller already holds a newer one.
            EXPECT_NE(stand_ins.bridge_secret(), newest_secret()) << "the document got the script of its own load";
            // The page must not lose its bridge for that, so the earlier secret still counts for
            // the first page to commit with it.
            post("its own bridge", stand_ins.bridge_secret());
            post("a frame of it", stand_ins.bridge_secret(), Frame::Sub);
            replaced = stand_ins.bridge_secret();
        },
        [&] {
            // This time the script arrives first.
            ASSERT_EQ(stand_ins.decide(start_page, Frame::Main), policy_allow);
            stand_ins.start_provisional_load();
            // Draining between the start of the load and the commit delivers the script change in
            // time, the opposite of what load() does.
            stand_ins.main_queue().drain();
            stand_ins.commit(start_page);
            EXPECT_EQ(stand_ins.bridge_secret(), newest_secret());
            post("its own bridge, the script on time", stand_ins.bridge_secret());
            post("the secret of the page it replaced", replaced);
        },
        [&] {
            // A page of another origin that wins the race holds the page before's script.
            load(web_page);
            // The secret is one the backend handed out itself, so it is the page's origin that
            // leads to the refusal.
            post("a page of another origin", stand_ins.bridge_secret());
        },
    });
    std::vector<std::pair<std::string, std::string>> answered,
        expected {
            { "its own bridge", R"({"ok":true,"value":{"n":0}})" },
            { "a frame of it", refusal("echo") },
            { "its own bridge, the script on time", R"({"ok":true,"value":{"n":2}})" },
            { "the secret of the page it replaced", refusal("echo") },
            { "a page of another origin", refusal("echo") },
        };
    for (auto const& [name, reply] : replies)
        answered.emplace_back(name, reply->value);
    EXPECT_EQ(answered, expected);
}

// Each row is one dialog: who asks, which button the user presses, what the sheet shows and what
// the page gets back. Frames of another origin and file inputs get no sheet and are answered at
// once with the cancelling answer.
TEST_F(CocoaBackend, ThePagesDialogsAreAlertSheetsOnTheWindowAndTheirAnswersReachThePage)
{
    // NSAlert numbers its buttons from 1000 in the order they were added, so OK is the first and
    // Cancel the second.
    constexpr long ok = 1000;
    constexpr long cancel = 1001;
    AskingFrameInfo const start_page_frame { Frame::Main, "loader", "localhost", 0 };
    AskingFrameInfo const web_page_frame { Frame::Main, "https", "example.com", 0 };
    // Its host differs from the page around it, which is what denies it a dialog.
    AskingFrameInfo const foreign_frame { Frame::Sub, "https", "ads.example.net", 0 };
    struct Row {
        const char* name;
        std::string page;
        PageDialogKind kind;
        std::optional<std::string> default_text;
        AskingFrameInfo frame;
        std::optional<long> button; // none: no sheet is shown
        // None leaves the field as it was, so a prompt without default text that is accepted gives
        // an empty string and not nil.
        std::optional<std::string> typed;
        // "TITLE | MESSAGE | BUTTONS" of the sheet, and how the page was answered.
        std::string sheet;
        std::string answer;
    };
    std::vector<Row> const rows {
        { "an alert of the start page", start_page, PageDialogKind::Alert, std::nullopt, start_page_frame, ok, std::nullopt,
            "Quillfrost | Install? | OK", "answered" },
        { "a confirm, accepted", start_page, PageDialogKind::Confirm, std::nullopt, start_page_frame, ok, std::nullopt,
            "Quillfrost | Install? | OK Cancel", "confirmed" },
        { "a confirm, cancelled", start_page, PageDialogKind::Confirm, std::nullopt, start_page_frame, cancel, std::nullopt,
            "Quillfrost | Install? | OK Cancel", "not confirmed" },
        { "a prompt, answered", start_page, PageDialogKind::Prompt, "studio", start_page_frame, ok, "studio 2",
            "Quillfrost | Install? | OK Cancel | studio", "text studio 2" },
        { "a prompt, cancelled", start_page, PageDialogKind::Prompt, "studio", start_page_frame, cancel, std::nullopt,
            "Quillfrost | Install? | OK Cancel | studio", "nil" },
        { "a prompt without default text", start_page, PageDialogKind::Prompt, std::nullopt, start_page_frame, ok, std::nullopt,
            "Quillfrost | Install? | OK Cancel | ", "text " },
        { "an alert of a web page", web_page, PageDialogKind::Alert, std::nullopt, web_page_frame, ok, std::nullopt,
            "https://example.com says | Install? | OK", "answered" },
        { "an alert of a frame of another origin", web_page, PageDialogKind::Alert, std::nullopt, foreign_frame, std::nullopt,
            std::nullopt, "", "answered" },
        { "a confirm of a frame of another origin", web_page, PageDialogKind::Confirm, std::nullopt, foreign_frame, std::nullopt,
            std::nullopt, "", "not confirmed" },
        { "a prompt of a frame of another origin", web_page, PageDialogKind::Prompt, "x", foreign_frame, std::nullopt,
            std::nullopt, "", "nil" },
        { "a file input", web_page, PageDialogKind::OpenPanel, std::nullopt, web_page_frame, std::nullopt, std::nullopt, "",
            "no files" },
    };
    // Turns the answer into the wording of the rows. The number of calls is looked at first,
    // because WebKit requires its completion handler to be called exactly once.
    auto answer_text = [](const Row& row, const DialogAnswer& answer) -> std::string {
        if (answer.calls != 1)
            return "called " + std::to_string(answer.calls) + " times";
        switch (row.kind) {
        case PageDialogKind::Alert:
            return "answered";
        case PageDialogKind::Confirm:
            return answer.confirmed ? "confirmed" : "not confirmed";
        case PageDialogKind::Prompt:
            return answer.text ? "text " + *answer.text : "nil";
        case PageDialogKind::OpenPanel:
            return answer.files_nil ? "no files" : "files";
        }
        return {};
    };
    std::vector<std::string> seen, expected;
    std::vector<std::function<void()>> steps;
    for (auto const& row : rows) {
        // Copies the row, so the step does not depend on the loop's variable when it runs later;
        // seen and expected are shared by reference.
        steps.push_back([&, row] {
            auto on_screen = shell->find_window("main")->current_url();
            // Loads just when the page changes. The rows are grouped by page, so one navigation to
            // the web page is enough.
            if (!on_screen || *on_screen != row.page)
                load(row.page);
            auto answer = stand_ins.page_asks(row.kind, "Install?", row.default_text, row.frame);
            std::string sheet;
            // With no sheet the text stays empty, which is what the refused rows expect.
            if (!stand_ins.sheets.empty()) {
                auto& alert = stand_ins.record_of(stand_ins.sheets.front().alert);
                sheet = stand_ins.text_of(alert.objects["messageText"]) + " | "
                    + stand_ins.text_of(alert.objects["informativeText"]) + " |";
                // The buttons are appended in the order they were added, so a confirm reads:
                // Quillfrost | Install? | OK Cancel.
                for (auto const& [what, title] : alert.entries)
                    sheet += " " + title;
                if (auto* field = alert.objects["accessoryView"])
                    sheet += " | " + stand_ins.text_of(field);
                EXPECT_EQ(answer->calls, 0) << row.name << ": answered before the user ended the sheet";
            }
            // The sheet has to end before the answer is read below, since the page is not answered
            // until the user chooses.
            if (row.button)
                stand_ins.end_sheet(*row.button, row.typed);
            seen.push_back(std::string(row.name) + ": " + sheet + " -> " + answer_text(row, *answer));
            expected.push_back(std::string(row.name) + ": " + row.sheet + " -> " + row.answer);
        });
    }
    run(steps);
    EXPECT_EQ(seen, expected);
}

TEST_F(CocoaBackend, AnEndedWebContentProcessBringsTheStartPageBack)
{
    size_t asked_before = 0;
    std::vector<std::string> asked_after_each;
    run({
        [&] {
            load(web_page);
            // Counted after the web page was loaded, so what is added later comes from the two
            // ended processes.
            asked_before = stand_ins.loaded_urls.size();
            stand_ins.end_web_content_process();
        },
        [&] {
            asked_after_each.push_back(stand_ins.loaded_urls.back());
            // The start page's load is the hub's own, let through from the web page.
            EXPECT_EQ(stand_ins.decide(start_page, Frame::Main), policy_allow);
            stand_ins.start_provisional_load();
            stand_ins.commit(start_page);
            // Ending again at once: the start page comes back after a wait.
            stand_ins.end_web_content_process();
        },
        [&] { asked_after_each.push_back(stand_ins.loaded_urls.back()); },
    });
    // Two more requests, one per ended process: none was lost and none was doubled.
    EXPECT_EQ(stand_ins.loaded_urls.size(), asked_before + 2);
    EXPECT_EQ(asked_after_each, (std::vector<std::string> { start_page, start_page }));
}

TEST_F(CocoaBackend, ALoaderResponseGivesFoundationEachHeaderNameOnce)
{
    // Replaces the fixture's route before run() passes the registration on. Two headers share a
    // name apart from case, and a third competes with the content type of the response.
    registration.loader_scheme = [](const SchemeRequest&) {
        return SchemeResponse { 200, "text/html", "<p>start</p>",
            { { "cache-control", "no-store" }, { "Cache-Control", "no-cache" }, { "content-type", "text/plain" } } };
    };
    std::shared_ptr<SchemeTaskAnswer> task;
    run({ [&] { task = stand_ins.start_scheme_task("loader://localhost/", start_page); } });
    auto& response = stand_ins.record_of(stand_ins.record_of(task->task).objects["response"]);
    // The values under one name are joined in order under its first spelling. The route's
    // text/plain gives way to the type of the response, text/html.
    EXPECT_EQ(stand_ins.record_of(response.objects["allHeaderFields"]).entries,
        (std::vector<std::pair<std::string, std::string>> {
            { "cache-control", "no-store, no-cache" }, { "Content-Type", "text/html" } }));
}

TEST_F(CocoaBackend, TheWebViewIsGivenAColourUnderThePageOnlyOnAMacWhoseWebViewHasOne)
{
    for (int version : { 12, 11 }) {
        SCOPED_TRACE("macOS " + std::to_string(version));
        // Set before run(), because the backend meets the system version while the run is going.
        stand_ins.macos_major_version = version;
        run({ [&] { (void)shell->find_window("main")->set_webview_background_colour(Rgba { 12, 33, 25, 255 }); } });
        auto& view = stand_ins.record_of(stand_ins.web_view);
        auto sent = std::count(view.received.begin(), view.received.end(), "setUnderPageBackgroundColor:");
        // The property exists from macOS 12 on; on 11 a web view does not know the selector, and
        // sending it would raise an exception.
        EXPECT_EQ(sent, version >= 12 ? 1 : 0);
        if (version >= 12) {
            // The three channels differ, so a mix-up of their order would show in the green value.
            EXPECT_EQ(stand_ins.record_of(view.objects["underPageBackgroundColor"]).numbers["green"], 33 / 255.0);
        }
        // The next version must earn these flags anew, or the checks in run() would pass on the
        // results of this one.
        stand_ins.stop_sent = stand_ins.event_posted_after_stop = stand_ins.run_returned = false;
    }
}

}
