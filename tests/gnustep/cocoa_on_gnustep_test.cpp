// The Cocoa backend run against GNUstep's Foundation and AppKit, under a private Xvfb display:
// a real NSApplication, NSWindow, NSURLComponents, NSHTTPURLResponse… and stand-ins for WebKit
// alone (support/cocoa/webkit_stand_ins.hpp), the web view a real NSView in the real window.
// Where GNUstep differs from Apple the test says so and asserts Apple's documented behaviour, or
// leaves the point to the stand-in tests (tests/shell/cocoa_backend_test.cpp).

#include "gnustep/gnustep_messages.hpp"
#include "gnustep/gnustep_webkit.hpp"
#include "gnustep/message_types.hpp"
#include "gnustep/run_loop_main_queue.hpp"
#include "shell/cocoa/cocoa_application.hpp"
#include "shell/cocoa/foundation.hpp"
#include "shell/cocoa/main_queue.hpp"
#include "shell/cocoa/selectors.hpp"
#include "sys/json/json.hpp"
#include "sys/process/process.hpp"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

using namespace quillfrost_hub;
using namespace quillfrost_hub::shell;
using namespace quillfrost_hub::testing::cocoa;
using namespace quillfrost_hub::testing::gnustep;
using shell::cocoa::Rect;
using shell::cocoa::Size;

namespace {

constexpr const char* start_page = "loader://localhost/";

// The selectors the backend sends that GNUstep lacks, each where Apple has it. GCC's runtime
// answers them with zero and the backend carries on; a Mac runs them.
const std::vector<MissingSelector> missing_in_gnustep {
    { "NSApplication", "setActivationPolicy:", "macOS 10.6",
        "AppKit, NSApplication: setActivationPolicy: (NSApplicationActivationPolicyRegular)" },
    { "NSApplication", "setAppearance:", "macOS 10.14", "AppKit, NSAppearanceCustomization: appearance" },
    { "NSHTTPURLResponse", "valueForHTTPHeaderField:", "macOS 10.15",
        "Foundation, NSHTTPURLResponse: valueForHTTPHeaderField: (the name matched without regard to case)" },
    { "NSAlert", "setAccessoryView:", "macOS 10.5", "AppKit, NSAlert: accessoryView" },
    { "NSAlert", "beginSheetModalForWindow:completionHandler:", "macOS 10.9",
        "AppKit, NSAlert: beginSheetModalForWindow:completionHandler: (GNUstep has only the modalDelegate: form)" },
    { "NSTextField", "textFieldWithString:", "macOS 10.12", "AppKit, NSTextField: textFieldWithString:" },
};

std::string message_text(const std::string& secret, const std::string& command, const std::string& arguments = "{}")
{
    return R"({"secret":)" + to_compact_json(Json(secret)) + R"(,"command":")" + command + R"(","args":)" + arguments + "}";
}

// The colour of one pixel of the screen, "R,G,B", read through ImageMagick's import.
std::string screen_pixel(int x, int y)
{
    auto shot = run_process({ .program = "import",
        .arguments
        = { "-window", "root", "-depth", "8", "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "txt:-" } });
    if (!shot || !shot->succeeded())
        return "no screenshot";
    // "0,0: (255,128,0)  #FF8000  srgb(255,128,0)"
    auto const& text = shot->standard_output;
    auto start = text.find(": (");
    if (start == std::string::npos)
        return text;
    start += 3;
    return text.substr(start, text.find(')', start) - start);
}

// One thing WebKit or the user does while the event loop runs, once `ready` holds (at once
// without one).
struct Step {
    std::function<void()> action;
    std::function<bool()> ready {};
};

class CocoaOnGnustep : public ::testing::Test {
public:
    CocoaOnGnustep()
    {
        (void)RunLoopMainQueue::instance();
        registration.setup = [this](Shell& given) {
            shell = &given;
            ASSERT_TRUE(given.find_window("main")->navigate(start_page));
            cocoa::cocoa_main_queue().post_after(step_interval, [this] { next_step(); });
        };
        registration.commands = [this](const Invocation& invocation) {
            invocations.push_back(invocation.command + " " + to_compact_json(invocation.arguments));
            if (invocation.command != "echo")
                return Dispatch::declined();
            invocation.responder->resolve(to_compact_json(invocation.arguments));
            return Dispatch::accepted();
        };
        registration.loader_scheme = [this](const SchemeRequest& request) {
            scheme_requests.push_back(request);
            return SchemeResponse { 200, "text/html", "<p>start</p>", { { "Cache-Control", "no-store" } } };
        };
    }

    ~CocoaOnGnustep() override { check_every_message(); }

    // Runs the hub: the start page loads, then the steps; then the user closes the window.
    void run(std::vector<Step> steps)
    {
        m_steps.clear();
        m_steps.push_back({ [this] { webkit.load_requested_url(); } });
        for (auto& step : steps)
            m_steps.push_back(std::move(step));
        m_next = 0;
        bool returned = false;
        std::mutex mutex;
        std::condition_variable changed;
        // A hub that never ends its event loop ends the program, with the reason, in bounded time.
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, run_limit, [&] { return returned; })) {
                std::fprintf(
                    stderr, "NSApplication's run did not return within %lld s\n", static_cast<long long>(run_limit.count()));
                std::abort();
            }
        });
        auto ran = run_cocoa_application(options, registration);
        run_returned_at = std::chrono::steady_clock::now();
        RunLoopMainQueue::instance().abandon_pending();
        {
            std::lock_guard lock(mutex);
            returned = true;
        }
        changed.notify_all();
        watchdog.join();
        ASSERT_TRUE(ran) << ran.message();
        EXPECT_EQ(m_next, m_steps.size()) << "the event loop ended before the last step";
    }

    id window() { return message<id>(webkit.web_view, "window"); }
    static id application() { return message<id>("NSApplication", "sharedApplication"); }

    // A key pressed with Command, as the window server hands it to the application.
    void press_command_key(const std::string& key)
    {
        constexpr unsigned long key_down = 10;
        constexpr unsigned long command = 1ul << 20;
        id event
            = message<id, unsigned long, cocoa::Point, unsigned long, double, long, id, id, id, unsigned char, unsigned short>(
                "NSEvent",
                "keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:charactersIgnoringModifiers:"
                "isARepeat:keyCode:",
                key_down, cocoa::Point { 10, 10 }, command, 0.0, message<long>(window(), "windowNumber"), nullptr, ns_string(key),
                ns_string(key), static_cast<unsigned char>(0), static_cast<unsigned short>(0));
        message<void, id>(application(), "sendEvent:", event);
    }

    void check_every_message()
    {
        for (auto const& checked : check_messages(recorder.sent(), missing_in_gnustep))
            EXPECT_EQ(checked.mismatch, "") << (checked.sent.to_class ? "+[" : "-[") << checked.sent.class_name << " "
                                            << checked.sent.selector << "] sent as " << checked.sent.types << ", GNUstep's "
                                            << checked.method_types;
    }

    static constexpr std::chrono::milliseconds step_interval { 10 };
    static constexpr std::chrono::milliseconds step_wait_limit { 10000 };
    static constexpr std::chrono::seconds run_limit { 60 };

    SendRecorder recorder;
    Pool pool;
    GnustepWebKit webkit;
    WindowOptions options { .window_label = "main",
        .title = "Quillfrost",
        .width = 1200,
        .height = 800,
        .minimum_width = 900,
        .minimum_height = 600,
        .prefer_dark_theme = true,
        .front_end_url = "http://localhost:5174/hub",
        .version = "0.1.4",
        .bundle_identifier = "pro.quillfrost.hub" };
    Registration registration;
    Shell* shell { nullptr };
    std::vector<std::string> invocations;
    std::vector<SchemeRequest> scheme_requests;
    std::chrono::steady_clock::time_point closed_at;
    std::chrono::steady_clock::time_point run_returned_at;

private:
    // Each step on a later turn of the run loop than the one before, so that GNUstep handles
    // its events and paints in between.
    void next_step()
    {
        if (m_next == m_steps.size()) {
            // What the window's close button does.
            closed_at = std::chrono::steady_clock::now();
            message<void, id>(window(), "performClose:", nullptr);
            return;
        }
        auto& step = m_steps[m_next];
        if (step.ready && !step.ready()) {
            if (!m_waiting_since)
                m_waiting_since = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - *m_waiting_since < step_wait_limit) {
                cocoa::cocoa_main_queue().post_after(step_interval, [this] { next_step(); });
                return;
            }
            ADD_FAILURE() << "step " << m_next << " waited in vain";
        }
        m_waiting_since.reset();
        ++m_next;
        step.action();
        cocoa::cocoa_main_queue().post_after(step_interval, [this] { next_step(); });
    }

    std::vector<Step> m_steps;
    size_t m_next { 0 };
    std::optional<std::chrono::steady_clock::time_point> m_waiting_since;
};

TEST_F(CocoaOnGnustep, TheWindowIsTheOneTheShellAsksForAndPaintsItsColour)
{
    Rect frame {}, content {}, screen {};
    Size minimum {};
    unsigned long style = 0;
    std::string title, pixel;
    bool released_when_closed = true, view_in_window = false, visible = false;
    run({
        { [&] {
            id shown = window();
            frame = message<Rect>(shown, "frame");
            content = message<Rect, Rect>(shown, "contentRectForFrameRect:", frame);
            screen = message<Rect>(message<id>(shown, "screen"), "frame");
            minimum = message<Size>(shown, "contentMinSize");
            style = message<unsigned long>(shown, "styleMask");
            title = text_of_string(message<id>(shown, "title"));
            released_when_closed = message<unsigned char>(shown, "isReleasedWhenClosed") != 0;
            view_in_window = message<id>(shown, "contentView") == webkit.web_view;
            visible = message<unsigned char>(shown, "isVisible") != 0;
            ASSERT_TRUE(shell->find_window("main")->set_background_colour(Rgba { 255, 128, 0, 255 }));
        } },
        // X11 counts rows from the top, AppKit from the bottom.
        { [] {},
            [&] {
                pixel = screen_pixel(static_cast<int>(frame.origin.x + frame.size.width / 2),
                    static_cast<int>(screen.size.height - (frame.origin.y + frame.size.height / 2)));
                return pixel == "255,128,0";
            } },
    });
    EXPECT_EQ(content.size.width, 1200);
    EXPECT_EQ(content.size.height, 800);
    EXPECT_EQ(minimum.width, 900);
    EXPECT_EQ(minimum.height, 600);
    EXPECT_EQ(style, 15u) << "titled, closable, miniaturizable, resizable";
    EXPECT_EQ(title, "Quillfrost");
    EXPECT_FALSE(released_when_closed);
    EXPECT_TRUE(view_in_window) << "the web view is the window's content view";
    EXPECT_TRUE(visible);
    // Apple's center: "exactly in the center horizontally and somewhat above center vertically".
    EXPECT_NEAR(frame.origin.x + frame.size.width / 2, screen.size.width / 2, 1);
    EXPECT_GE(frame.origin.y + frame.size.height / 2, screen.size.height / 2 - 1);
    // GNUstep's colorWithSRGBRed:… gives a calibrated colour, not an sRGB one; on an Xvfb screen
    // without colour management both come out as these bytes, which is all this shows.
    EXPECT_EQ(pixel, "255,128,0");
}

TEST_F(CocoaOnGnustep, ALocalPagesCallIsAnsweredOnceOnTheMainThreadOnALaterTurn)
{
    std::shared_ptr<Reply> answered;
    run({
        { [&] {
            answered = webkit.post_message(message_text(webkit.bridge_secret(), "echo", R"({"name":"Corvane"})"), Frame::Main);
            EXPECT_EQ(answered->calls, 0) << "answered inside WebKit's call instead of on a later turn";
        } },
        { [] {}, [&] { return answered->calls > 0; } },
    });
    EXPECT_EQ(invocations, (std::vector<std::string> { R"(echo {"name":"Corvane"})" }));
    EXPECT_EQ(answered->calls, 1);
    EXPECT_TRUE(answered->on_main_queue);
    EXPECT_TRUE(answered->error_was_nil);
    EXPECT_EQ(answered->value, R"({"ok":true,"value":{"name":"Corvane"}})");
}

TEST_F(CocoaOnGnustep, ASchemeTaskIsAnsweredWithStatusHeadersAndBodyInOrderAndAStoppedOneIsLeftAlone)
{
    std::shared_ptr<SchemeTaskAnswer> own, stopped;
    run({
        { [&] {
            own = webkit.start_scheme_task("loader://localhost/icons/Corvane%20Pro.png?size=64", start_page);
            stopped = webkit.start_scheme_task("loader://localhost/apps", start_page);
            webkit.stop_scheme_task(*stopped);
            EXPECT_EQ(webkit.record_of(own->task).received, (std::vector<std::string> { "request" }))
                << "answered inside WebKit's call instead of on a later turn";
        } },
        { [] {}, [&] { return webkit.record_of(own->task).received.size() > 1; } },
    });
    // GNUstep's percentEncodedPath decodes %2F and drops ";params", where Apple's keeps the path
    // as written; this path has neither, and the stand-in tests hold the backend to Apple's.
    ASSERT_EQ(scheme_requests.size(), 1u) << "the stopped task reached the routes";
    EXPECT_EQ(scheme_requests[0].path, "/icons/Corvane%20Pro.png");
    EXPECT_EQ(scheme_requests[0].requester, SchemeRequester::SchemePageOfMainWindow);

    auto& task = webkit.record_of(own->task);
    EXPECT_EQ(task.received, (std::vector<std::string> { "request", "didReceiveResponse:", "didReceiveData:", "didFinish" }));
    EXPECT_EQ(task.text, "<p>start</p>");
    id response = task.objects["response"];
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(message<long>(response, "statusCode"), 200);
    EXPECT_EQ(webkit.text_of(message<id>(response, "URL")), "loader://localhost/icons/Corvane%20Pro.png?size=64");
    // GNUstep looks header fields up by the case they were given in, Apple's without regard to
    // case: asked in the case the backend gave them.
    id fields = message<id>(response, "allHeaderFields");
    EXPECT_EQ(message<unsigned long>(fields, "count"), 2u);
    EXPECT_EQ(webkit.text_of(message<id, id>(fields, "objectForKey:", ns_string("Cache-Control"))), "no-store");
    EXPECT_EQ(webkit.text_of(message<id, id>(fields, "objectForKey:", ns_string("Content-Type"))), "text/html");
    EXPECT_EQ(webkit.record_of(stopped->task).received, (std::vector<std::string> { "request" }));
}

TEST_F(CocoaOnGnustep, WorkPostedFromAnotherThreadRunsOnTheMainThreadAndAnEventReachesTheLocalPage)
{
    bool ran_on_main_thread = false;
    std::thread other;
    run({
        { [&] {
            other = std::thread([&] {
                shell->run_on_main_thread([&] { ran_on_main_thread = RunLoopMainQueue::is_main_thread(); });
                shell->emit("install-progress", R"({"stage":"verifying"})");
            });
        } },
        { [&] { other.join(); }, [&] { return !webkit.evaluated_scripts.empty(); } },
    });
    EXPECT_TRUE(ran_on_main_thread);
    ASSERT_EQ(webkit.evaluated_scripts.size(), 1u);
    EXPECT_NE(webkit.evaluated_scripts[0].find(R"(window.__quillfrostDispatch("install-progress", {"stage":"verifying"});)"),
        std::string::npos);
}

TEST_F(CocoaOnGnustep, ClosingTheWindowEndsTheEventLoopInBoundedTime)
{
    run({});
    // windowWillClose: sends stop: and posts an event; GNUstep's run returns on that event, well
    // before its next timer.
    EXPECT_LT(run_returned_at - closed_at, std::chrono::seconds(1));
}

// Every path of the backend once, so that every selector it sends meets GNUstep's method (or the
// list of those GNUstep lacks); the fixture compares the types of each at the end.
TEST_F(CocoaOnGnustep, EverySelectorTheBackendSendsIsSentAndTypeChecked)
{
    run({ { [&] {
             auto main_window = shell->find_window("main");
             ASSERT_TRUE(main_window->set_background_colour(Rgba { 16, 32, 48, 255 }));
             ASSERT_TRUE(main_window->set_background_colour(std::nullopt));
             ASSERT_TRUE(main_window->set_webview_background_colour(Rgba { 16, 32, 48, 255 }));
             (void)webkit.post_message(message_text(webkit.bridge_secret(), "echo"), Frame::Main);
             (void)webkit.start_scheme_task("loader://localhost/apps", start_page);
             shell->emit("install-progress", R"({"stage":"verifying"})");
             (void)webkit.decide_response(
                 { true, std::vector<std::pair<std::string, std::string>> { { "Content-Type", "text/html" } } });
             EXPECT_EQ(webkit.ask_for_new_window("https://example.com/popup"), nullptr);
             webkit.commit("loader://localhost/offline");
             std::thread([&] { (void)shell->begin_long_work("Installing Corvane"); }).join();
             // GNUstep answers beginActivityWithOptions:reason: with nil, where Apple's returns the
             // activity to end: endActivity: is then not sent, and the stand-in test
             // (CocoaBackend.LongWorkHoldsAUserInitiatedActivityFromAnyThreadUntilItGoes) shows it.
             id activity = message<id, unsigned long, id>(message<id>("NSProcessInfo", "processInfo"),
                 "beginActivityWithOptions:reason:", 0x00FFFFFFul, ns_string("Installing Corvane"));
             EXPECT_EQ(activity, nullptr) << "GNUstep now answers an activity: send endActivity: here too";
         } },
        { [&] {
             // A web page's prompt: the alert is GNUstep's, its sheet one GNUstep cannot begin.
             webkit.commit("https://example.com/news");
             (void)webkit.page_asks(PageDialogKind::Prompt, "Name?", "Corvane");
         },
            [&] { return !webkit.evaluated_scripts.empty(); } } });

    std::set<std::string> sent;
    std::map<std::string, int> by_class;
    for (auto const& message : recorder.sent()) {
        sent.insert(message.selector);
        ++by_class[(message.to_class ? "+" : "") + message.class_name];
    }
    // Selectors holds nothing but SELs, in the order of the backend's list.
    static_assert(sizeof(cocoa::Selectors) % sizeof(SEL) == 0);
    auto const* listed = reinterpret_cast<const SEL*>(&cocoa::selectors());
    for (size_t index = 0; index < sizeof(cocoa::Selectors) / sizeof(SEL); ++index) {
        std::string name = sel_getName(listed[index]);
        // Sent only once a dialog's sheet ends, which GNUstep's NSAlert cannot begin; the
        // stand-in tests show it.
        if (name == "stringValue")
            continue;
        // Sent to the prompt's text field, which GNUstep cannot make (no textFieldWithString:):
        // a message to nil, which nothing receives.
        if (name == "setFrame:")
            continue;
        if (name != "endActivity:") {
            EXPECT_TRUE(sent.contains(name)) << name << " was never sent";
        }
    }
    // Each selector on the list of those GNUstep lacks is still sent: the list holds no more.
    for (auto const& missing : missing_in_gnustep)
        EXPECT_TRUE(sent.contains(missing.selector)) << missing.selector << " is listed but no longer sent";
    // The summary: messages (receiver class, selector and C++ types) by whose class received them.
    auto const owner_of_class = [](const std::string& name) {
        if (name.starts_with("WK"))
            return "WebKit stand-ins";
        if (name.starts_with("Quillfrost"))
            return "the backend's own run-time classes (made, held, and called by the WebKit stand-ins)";
        return "GNUstep";
    };
    std::map<std::string, std::pair<int, std::string>> by_owner;
    for (auto const& [class_name, count] : by_class) {
        auto& [total, listed_classes] = by_owner[owner_of_class(class_name.starts_with("+") ? class_name.substr(1) : class_name)];
        total += count;
        listed_classes += " " + class_name + ":" + std::to_string(count);
    }
    std::string summary;
    for (auto const& [owner, counted] : by_owner)
        summary += owner + ": " + std::to_string(counted.first) + " (" + counted.second.substr(1) + "); ";
    RecordProperty("messages_by_class", summary);
    std::printf("messages checked: %zu; %s\n", recorder.sent().size(), summary.c_str());
}

struct ShownItem {
    std::string title;
    std::string action; // empty for a separator or a submenu
    std::string key;
    unsigned long modifiers;
    bool nil_target;

    auto operator<=>(const ShownItem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShownItem& item)
{
    return out << "{" << item.title << ", " << item.action << ", " << item.key << ", " << item.modifiers << ", "
               << item.nil_target << "}";
}

std::vector<ShownItem> items_of(id menu)
{
    std::vector<ShownItem> items;
    auto count = message<long>(menu, "numberOfItems");
    for (long index = 0; index < count; ++index) {
        id item = message<id, long>(menu, "itemAtIndex:", index);
        SEL action = message<SEL>(item, "action");
        items.push_back({ text_of_string(message<id>(item, "title")), action ? sel_getName(action) : "",
            text_of_string(message<id>(item, "keyEquivalent")), message<unsigned long>(item, "keyEquivalentModifierMask"),
            message<id>(item, "target") == nullptr });
    }
    return items;
}

TEST_F(CocoaOnGnustep, TheMainMenuIsTheStandardOneWithNilTargetedItems)
{
    std::vector<std::vector<ShownItem>> menus;
    std::vector<std::string> titles;
    bool window_menu = false;
    run({ { [&] {
        id bar = message<id>(application(), "mainMenu");
        for (auto const& entry : items_of(bar)) {
            id submenu = message<id>(message<id, long>(bar, "itemAtIndex:", static_cast<long>(titles.size())), "submenu");
            titles.push_back(text_of_string(message<id>(submenu, "title")));
            menus.push_back(items_of(submenu));
            (void)entry;
        }
        window_menu = message<id>(application(), "windowsMenu") != nullptr;
    } } });
    constexpr unsigned long command = 1ul << 20;
    constexpr unsigned long option = 1ul << 19;
    // GNUstep gives a separator the title and modifiers of an empty item; only its lack of an
    // action matters here.
    auto separator = [](const ShownItem& item) { return item.action.empty(); };
    ASSERT_EQ(titles, (std::vector<std::string> { "Quillfrost", "Edit", "Window" }));
    // AppKit lists the open windows in the Window menu, each targeted at its window.
    std::vector<std::string> listed_windows;
    for (auto const& item : menus[2]) {
        if (item.action == "makeKeyAndOrderFront:")
            listed_windows.push_back(item.title);
    }
    auto without_separators = [&](std::vector<ShownItem> items) {
        std::erase_if(items, separator);
        std::erase_if(items, [](const ShownItem& item) { return item.action == "makeKeyAndOrderFront:"; });
        return items;
    };
    EXPECT_EQ(without_separators(menus[0]),
        (std::vector<ShownItem> {
            { "About Quillfrost", "orderFrontStandardAboutPanel:", "", 0, true },
            { "Hide Quillfrost", "hide:", "h", command, true },
            { "Hide Others", "hideOtherApplications:", "h", command | option, true },
            { "Show All", "unhideAllApplications:", "", 0, true },
            { "Quit Quillfrost", "terminate:", "q", command, true },
        }));
    EXPECT_EQ(without_separators(menus[1]),
        (std::vector<ShownItem> {
            { "Undo", "undo:", "z", command, true },
            { "Redo", "redo:", "Z", command, true },
            { "Cut", "cut:", "x", command, true },
            { "Copy", "copy:", "c", command, true },
            { "Paste", "paste:", "v", command, true },
            { "Select All", "selectAll:", "a", command, true },
        }));
    EXPECT_EQ(without_separators(menus[2]),
        (std::vector<ShownItem> {
            { "Minimize", "performMiniaturize:", "m", command, true },
            { "Zoom", "performZoom:", "", 0, true },
            { "Close", "performClose:", "w", command, true },
        }));
    EXPECT_TRUE(window_menu);
    EXPECT_EQ(listed_windows, std::vector<std::string> { "Quillfrost" });
}

TEST_F(CocoaOnGnustep, CommandVReachesPasteOfTheWebViewThroughTheMenu)
{
    bool first_responder = false;
    long pastes = 0, pastes_without_menu = 0;
    auto pasted = [&] {
        auto const& received = webkit.record_of(webkit.web_view).received;
        return std::count(received.begin(), received.end(), "paste:");
    };
    run({
        { [&] {
            first_responder = message<id>(window(), "firstResponder") == webkit.web_view;
            press_command_key("v");
        } },
        { [&] {
             pastes = pasted();
             // Without a main menu the same key does nothing, as on a Mac: it is the menu's
             // Paste that sends paste: down the responder chain.
             message<void, id>(application(), "setMainMenu:", nullptr);
             press_command_key("v");
         },
            [&] { return pasted() > 0; } },
        { [&] { pastes_without_menu = pasted() - pastes; } },
    });
    EXPECT_TRUE(first_responder) << "keys do not go to the page from the start";
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(pastes_without_menu, 0);
}

// Quitting from the menu, the Dock or a logout (terminate:) takes the hub's own end at once, as
// the entry point takes it once run returns: declining the quit would cancel a logout, and
// allowing it would have AppKit call exit(). The hub's end does not return; the test's does, and
// the loop then ends as the close button ends it, so this process (which exit() would have
// ended) goes on. Closing the window leaves the end to the entry point.
TEST_F(CocoaOnGnustep, QuitCloseAndTerminateEndTheEventLoopTheWayTheCloseButtonDoes)
{
    struct Row {
        const char* name;
        std::function<void(CocoaOnGnustep&)> quit;
        int ends_taken;
    };
    std::vector<Row> const rows {
        { "Command-Q", [](CocoaOnGnustep& test) { test.press_command_key("q"); }, 1 },
        { "Command-W", [](CocoaOnGnustep& test) { test.press_command_key("w"); }, 0 },
        { "terminate:", [](CocoaOnGnustep&) { message<void, id>(application(), "terminate:", nullptr); }, 1 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        int ends_taken = 0;
        options.end_process = [&] { ++ends_taken; };
        std::chrono::steady_clock::time_point quit_at;
        run({ { [&] {
            quit_at = std::chrono::steady_clock::now();
            row.quit(*this);
        } } });
        EXPECT_LT(run_returned_at - quit_at, std::chrono::seconds(1));
        EXPECT_EQ(ends_taken, row.ends_taken);
    }
}

// WebKit stops the scheme tasks still open when the web view goes, after run has returned; the
// shell has ended by then, and the stop must reach nothing of it (the sanitizer pass runs this).
TEST_F(CocoaOnGnustep, ASchemeTaskStillOpenAtTheEndIsStoppedWithoutReachingTheEndedShell)
{
    std::shared_ptr<SchemeTaskAnswer> open;
    run({ { [&] {
        // The quit's event is handled before the main queue's next turn, which would answer the
        // task: GNUstep may serve the queue first, so the test holds the queue back.
        RunLoopMainQueue::instance().defer_new_work();
        open = webkit.start_scheme_task("loader://localhost/apps", start_page);
        message<void, id>(application(), "terminate:", nullptr);
    } } });
    EXPECT_TRUE(scheme_requests.empty()) << "the task was answered before the end";
    EXPECT_EQ(webkit.tasks_stopped_at_the_end, 1);
}

// Apple's stringWithUTF8String: answers nil for bytes that are not UTF-8, and
// dictionaryWithObjects:forKeys:count: raises for a nil object (NSDictionary reference); GNUstep
// does both. A header value of such bytes reaches the task replaced, and nothing raises.
TEST_F(CocoaOnGnustep, AHeaderValueThatIsNotUtf8ReachesTheTaskReplacedInsteadOfAsNil)
{
    registration.loader_scheme = [](const SchemeRequest&) {
        return SchemeResponse { 200, "text/plain", "ok", { { "X-Name", "Corvane \xff Pro" } } };
    };
    id raw = nullptr;
    std::shared_ptr<SchemeTaskAnswer> task;
    std::string value;
    run({
        { [&] {
            raw = message<id, const char*>("NSString", "stringWithUTF8String:", "Corvane \xff Pro");
            task = webkit.start_scheme_task("loader://localhost/apps", start_page);
        } },
        { [&] {
             id fields = message<id>(webkit.record_of(task->task).objects["response"], "allHeaderFields");
             value = webkit.text_of(message<id, id>(fields, "objectForKey:", ns_string("X-Name")));
         },
            [&] { return webkit.record_of(task->task).received.size() > 1; } },
    });
    EXPECT_EQ(raw, nullptr) << "GNUstep reads these bytes as UTF-8, unlike Apple's Foundation";
    EXPECT_EQ(value, "Corvane \uFFFD Pro");
}

// GNUstep's own differences from Apple's documents, which the tests above and docs/macos.md name:
// asserted as GNUstep's, so that a GNUstep that changes tells us to change the notes. Nothing of
// the backend is decided on them.
TEST_F(CocoaOnGnustep, GnustepsDifferencesFromAppleAreTheOnesTheNotesName)
{
    id components = message<id, id, unsigned char>("NSURLComponents", "componentsWithURL:resolvingAgainstBaseURL:",
        message<id, id>("NSURL", "URLWithString:", ns_string("loader://localhost/a%2Fb;x")), 0);
    // Apple's: the path as written, "/a%2Fb;x".
    EXPECT_NE(text_of_string(message<id>(components, "percentEncodedPath")), "/a%2Fb;x");
    // Apple's: nil for the empty string.
    id empty_url = message<id, id>("NSURL", "URLWithString:", ns_string(""));
    EXPECT_NE(empty_url, nullptr);
    std::vector<id> keys { ns_string("Content-Type") }, values { ns_string("text/html") };
    id response = message<id, id, long, id, id>(message<id>("NSHTTPURLResponse", "alloc"),
        "initWithURL:statusCode:HTTPVersion:headerFields:",
        message<id, id>("NSURL", "URLWithString:", ns_string("https://a.example/")), 200l, ns_string("HTTP/1.1"),
        message<id, const id*, const id*, unsigned long>(
            "NSDictionary", "dictionaryWithObjects:forKeys:count:", values.data(), keys.data(), 1ul));
    // Apple's: "text/html", from the header; and valueForHTTPHeaderField: exists (macOS 10.15).
    EXPECT_NE(text_of_string(message<id>(response, "MIMEType")), "text/html");
    EXPECT_FALSE(class_respondsToSelector(object_getClass(response), sel_registerName("valueForHTTPHeaderField:")));
    message(response, "release");
    // Apple's: nil for a name it does not know.
    id appearance = message<id, id>("NSAppearance", "appearanceNamed:", ns_string("NoSuchAppearance"));
    EXPECT_NE(appearance, nullptr);
}

// The type check itself, on encodings as the backend's sends and GNUstep's methods write them.
TEST(MessageTypeCheck, FindsEachKindOfDifferenceAndNothingElse)
{
    struct Row {
        const char* sent;
        const char* method;
        const char* found; // a part of the reason; empty when the two agree
    };
    Row const rows[] = {
        { "v@:@", "v24@0:8@16", "" },
        { "@@:r*", "@24@0:8r*16", "" },
        { "v@:{CGSize=dd}", "v32@0:8{_NSSize=dd}16", "" },
        { "C@:", "c16@0:8", "" },
        { "v@:i", "v20@0:8q16", "width" },
        { "v@:Q", "v24@0:8q16", "signedness" },
        { "v@:{CGSize=dd}", "v24@0:8d16", "structure against scalar" },
        { "v@:{CGSize=dd}", "v32@0:8{_NSSize=df}16", "field 1" },
        { "v@:@", "v32@0:8@16@24", "argument count" },
        { "v@:@", "v24@0:8:16", "kind" },
        { "q@:", "d16@0:8", "result" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::string(row.sent) + " against " + row.method);
        auto mismatch = encoding_mismatch(row.sent, row.method);
        if (*row.found == 0)
            EXPECT_EQ(mismatch, "");
        else
            EXPECT_NE(mismatch.find(row.found), std::string::npos) << mismatch;
    }
}

}
