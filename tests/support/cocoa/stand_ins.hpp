#pragma once

#include "shell/cocoa/objc_block.hpp"
#include "shell/cocoa/objc_runtime.hpp"
#include "support/cocoa/stand_in_main_queue.hpp"

#include <deque>
#include <functional>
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

// A response WebKit asks the navigation delegate about.
struct OfferedResponse {
    bool can_show_mime_type { true };
    // An NSHTTPURLResponse's header fields; none for a response of another scheme, a plain
    // NSURLResponse.
    std::optional<std::vector<std::pair<std::string, std::string>>> http_headers;
};

// Stand-ins of the Apple classes the Cocoa backend sends to, made with GCC's Objective-C
// runtime under their Apple names, and the test's part as AppKit, WebKit and the user. One per
// test; it owns every object the stand-ins make and disposes of them at its end. A selector no
// stand-in implements fails the test that sent it.
class StandIns {
public:
    StandIns();
    ~StandIns();
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    static StandIns& current();

    StandInMainQueue& main_queue() { return m_queue; }
    Record& record_of(id object);
    id make(const std::string& class_name);
    id string(const std::string& text);
    std::string text_of(id object);

    // What the user does while NSApplication runs: each step runs once the main queue is drained.
    std::deque<std::function<void()>> user_steps;

    // AppKit's and WebKit's objects as the backend made them.
    id application { nullptr };
    id window { nullptr };
    id web_view { nullptr };
    id configuration { nullptr };
    std::vector<std::string> loaded_urls; // loadRequest:
    std::vector<std::string> evaluated_scripts; // evaluateJavaScript:completionHandler:
    bool stop_sent { false };
    bool event_posted_after_stop { false };
    bool run_returned { false };

    // WebKit's part.
    // The navigation delegate's decision for a navigation; none when it did not decide.
    std::optional<long> decide(const std::string& url, Frame frame);
    // The navigation delegate's decision for a response; none when it did not decide.
    std::optional<long> decide_response(const OfferedResponse& response);
    void start_provisional_load();
    void commit(const std::string& url);
    // The whole load of the URL the backend asked for last: decision, start and commit.
    void load_requested_url();
    // The bridge's secret in the user script the next document would get.
    std::string bridge_secret();
    std::shared_ptr<Reply> post_message(id body, Frame frame);
    std::shared_ptr<Reply> post_message(const std::string& text, Frame frame);
    std::shared_ptr<SchemeTaskAnswer> start_scheme_task(const std::string& url, const std::string& main_document_url);
    void stop_scheme_task(const SchemeTaskAnswer& answer);
    id ask_for_new_window(const std::string& url);
    // The user closes the window.
    void close_window();

    // NSApplication's run, as the stand-in plays it.
    void run_application();

private:
    id delegate_of(id object, const std::string& property);

    StandInMainQueue m_queue;
    std::map<id, std::unique_ptr<Record>> m_records;
    std::vector<std::shared_ptr<SchemeTaskAnswer>> m_tasks;
    std::vector<id> m_history;
};

}
