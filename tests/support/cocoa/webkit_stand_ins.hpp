#pragma once

#include "shell/cocoa/foundation.hpp"
#include "shell/cocoa/objc_block.hpp"
#include "shell/cocoa/objc_runtime.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub::testing::cocoa {

using shell::cocoa::BlockLiteral;

// What a stand-in knows of one object it made, and what the backend sent it.
struct Record {
    std::string class_name;
    int references { 1 };
    std::string text; // NSString's characters, NSURL's string, NSData's bytes, WKUserScript's source
    std::map<std::string, id> objects; // properties holding objects, by their Apple names
    std::map<std::string, double> numbers; // properties holding numbers, by their Apple names
    std::vector<std::pair<std::string, std::string>> entries; // NSDictionary's
    std::vector<id> items; // NSArray's; WKUserContentController's user scripts
    std::vector<std::string> received; // the selectors sent to it, in order
};

// A block made the way clang makes a heap block, calling a C++ function.
template <typename... Arguments> BlockLiteral* make_block(std::function<void(Arguments...)> body)
{
    struct Made {
        BlockLiteral literal;
        std::function<void(Arguments...)>* body;
    };
    static shell::cocoa::BlockDescriptor descriptor {
        0,
        sizeof(Made),
        [](BlockLiteral*, const BlockLiteral*) {},
        [](const BlockLiteral* block) { delete reinterpret_cast<const Made*>(block)->body; },
    };
    auto* made = static_cast<Made*>(std::malloc(sizeof(Made)));
    made->literal = { nullptr, shell::cocoa::block_needs_free | shell::cocoa::block_has_copy_dispose | 2, 0,
        reinterpret_cast<void (*)()>(+[](Made* self, Arguments... arguments) { (*self->body)(arguments...); }), &descriptor };
    made->body = new std::function<void(Arguments...)>(std::move(body));
    return &made->literal;
}

// A block laid out as clang lays out one on its maker's stack, as WebKit hands the reply handler
// of a script message (WebKit's UserContentController: the block is the handler's argument, made
// in the call): it is gone once the call that handed it returns, so a handler that answers later
// must have copied it. Called after that, it fails the test.
template <typename... Arguments> class StackBlockOfCall {
public:
    explicit StackBlockOfCall(std::function<void(Arguments...)> body)
        : m_block(std::move(body))
    {
    }

    BlockLiteral* get() { return m_block.get(); }

    // The call that made the block has returned.
    void end_of_call() { m_block.get()->invoke = reinterpret_cast<void (*)()>(&called_after_its_call); }

private:
    static void called_after_its_call(BlockLiteral*, Arguments...)
    {
        ADD_FAILURE() << "a block WebKit made on its stack was called after the call that handed it had returned: "
                         "the backend kept it without copying it";
    }

    shell::cocoa::StackBlock<Arguments...> m_block;
};

// What a page was answered through one reply block.
struct Reply {
    int calls { 0 };
    std::string value; // the reply, an NSString
    bool error_was_nil { false };
    bool on_main_queue { false };
};

// What the backend sent one `loader` scheme task.
struct SchemeTaskAnswer {
    id task { nullptr };
    std::optional<long> status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::string> received;
};

enum class Frame { Main, Sub, None };

// A page's dialog, and the file chooser of a file input.
enum class PageDialogKind { Alert, Confirm, Prompt, OpenPanel };

// The frame that asks for a dialog, with its WKSecurityOrigin.
struct AskingFrameInfo {
    Frame frame { Frame::Main };
    std::string protocol { "https" };
    std::string host { "example.com" };
    long port { 0 }; // 0: the protocol's own
};

// How the UI delegate answered a dialog through WebKit's completion handler.
struct DialogAnswer {
    int calls { 0 };
    bool confirmed { false }; // confirm's BOOL
    std::optional<std::string> text; // prompt's NSString, none for nil
    bool files_nil { false }; // the open panel's NSArray was nil
};

// A response WebKit asks the navigation delegate about.
struct OfferedResponse {
    bool can_show_mime_type { true };
    // An NSHTTPURLResponse's header fields; none for a response of another scheme, a plain
    // NSURLResponse.
    std::optional<std::vector<std::pair<std::string, std::string>>> http_headers;
};

// Stand-ins of the WebKit classes the Cocoa backend sends to, made with the Objective-C runtime
// under their Apple names, and the test's part as WebKit. They stand on a Foundation and an
// AppKit below them that are someone else's: the tests' own root stand-ins, or GNUstep's, whose
// NSObject and NSView they subclass (the web view is then a real view in a real window). What
// they need of that base a subclass gives. One per test.
class WebKitStandIns {
public:
    WebKitStandIns(const WebKitStandIns&) = delete;
    WebKitStandIns& operator=(const WebKitStandIns&) = delete;

    static WebKitStandIns& current();

    // WebKit's objects as the backend made them.
    id web_view { nullptr };
    id configuration { nullptr };
    std::vector<std::string> loaded_urls; // loadRequest:
    std::vector<std::string> evaluated_scripts; // evaluateJavaScript:completionHandler:
    id page_world { nullptr }; // [WKContentWorld pageWorld], one object as in WebKit
    // The macOS the web view plays: before 12, WKWebView has no setUnderPageBackgroundColor:.
    int macos_major_version { 12 };
    // The user scripts' sources as the web content process has them, a turn after each change.
    std::vector<std::string> scripts_in_web_process;

    // WebKit's part.
    // The navigation delegate's decision for a navigation; none when it did not decide.
    std::optional<long> decide(const std::string& url, Frame frame);
    // The navigation delegate's decision for a response; none when it did not decide.
    std::optional<long> decide_response(const OfferedResponse& response);
    // The main frame's load of the navigation last allowed starts: WebKit's pending request is
    // then no longer pending.
    void start_provisional_load();
    // The provisional load commits a document of this URL. The document gets the user scripts
    // its web content process has by then: a change to them reaches the process a turn of the
    // main queue after it was made.
    void commit(const std::string& url);
    // The whole load of the URL the backend asked for last: decision, start and commit.
    void load_requested_url();
    // The bridge's secret in the user script the document on screen got (before the first
    // commit, the script its process has).
    std::string bridge_secret();
    // The page (or a frame of it) asks for a dialog, or a file input for a file.
    std::shared_ptr<DialogAnswer> page_asks(PageDialogKind kind, const std::string& message,
        std::optional<std::string> default_text = std::nullopt, const AskingFrameInfo& frame = {});
    // The web content process ends (a crash, memory reclaimed).
    void end_web_content_process();
    std::shared_ptr<Reply> post_message(id body, Frame frame);
    std::shared_ptr<Reply> post_message(const std::string& text, Frame frame);
    std::shared_ptr<SchemeTaskAnswer> start_scheme_task(const std::string& url, const std::string& main_document_url);
    void stop_scheme_task(const SchemeTaskAnswer& answer);
    id ask_for_new_window(const std::string& url);

    // What the WebKit stand-ins need of the base.
    // The record of a WebKit object (made by make or by the base's alloc) or of a stand-in of the base.
    virtual Record& record_of(id object) = 0;
    // A new object of a WebKit class, not yet initialised, as WebKit makes its own.
    virtual id make(const std::string& class_name) = 0;
    // A WebKit object has gone (GNUstep's dealloc); its record goes with it.
    virtual void forget(id object) = 0;
    // The view part of initWithFrame:configuration:, whose superclass may be a real NSView.
    virtual id initialise_view(id view, shell::cocoa::Rect frame) = 0;
    // Foundation's objects.
    virtual id string(const std::string& text) = 0;
    // NSString's characters, NSURL's string, NSData's bytes, a WebKit object's text; empty for nil.
    virtual std::string text_of(id object) = 0;
    virtual id url(const std::string& text) = 0;
    virtual id request(const std::string& url, const std::optional<std::string>& main_document_url) = 0;
    virtual std::string request_url(id request) = 0;
    virtual id array(const std::vector<id>& items) = 0;
    virtual id url_response(const OfferedResponse& offered) = 0;
    // On the main thread, running work the backend posted to the main queue.
    virtual bool on_main_queue() = 0;

protected:
    // Defines WebKit's classes, once per process, as subclasses of these two of the base.
    WebKitStandIns(const char* object_class, const char* view_class);
    virtual ~WebKitStandIns();

    // The delegate the backend set under this property name.
    id delegate_of(id object, const std::string& property);

private:
    std::vector<std::shared_ptr<SchemeTaskAnswer>> m_tasks;
    std::vector<id> m_history;
    std::optional<std::string> m_allowed_main_frame_url;
    std::optional<std::vector<std::string>> m_document_scripts;
    std::vector<std::unique_ptr<StackBlockOfCall<id, id>>> m_ended_blocks;
};

}
