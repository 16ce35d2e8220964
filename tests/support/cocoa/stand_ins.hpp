#pragma once

#include "shell/cocoa/objc_runtime.hpp"
#include "support/cocoa/stand_in_main_queue.hpp"
#include "support/cocoa/webkit_stand_ins.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub::testing::cocoa {

// Defines the Foundation and AppKit stand-ins once per process, before WebKit's derive from
// their NSObject.
struct FoundationAndAppKitStandInClasses {
    FoundationAndAppKitStandInClasses();
};

// Stand-ins of the Foundation and AppKit classes the Cocoa backend sends to, made with GCC's
// Objective-C runtime under their Apple names, WebKit's on top of them, and the test's part as
// AppKit and the user. One per test; it owns every object the stand-ins make and disposes of
// them at its end. A selector no stand-in implements fails the test that sent it.
class StandIns final : private FoundationAndAppKitStandInClasses, public WebKitStandIns {
public:
    StandIns();
    ~StandIns() override;

    static StandIns& current();

    StandInMainQueue& main_queue() { return m_queue; }

    // What the user does while NSApplication runs: each step runs once the main queue is drained.
    std::deque<std::function<void()>> user_steps;

    // AppKit's and Foundation's shared objects as the backend asked for them.
    id application { nullptr };
    id process_info { nullptr };
    id window { nullptr };
    bool stop_sent { false };
    bool event_posted_after_stop { false };
    bool run_returned { false };

    // The alert sheets on the window, with the handler AppKit keeps for each.
    struct Sheet {
        id alert;
        BlockLiteral* handler;
    };
    std::vector<Sheet> sheets;
    // The user ends the one sheet with a button (NSAlertFirstButtonReturn 1000, then 1001),
    // after typing this into its text field.
    void end_sheet(shell::cocoa::Integer response, std::optional<std::string> typed = std::nullopt);

    // The user closes the window.
    void close_window();

    // NSApplication's run, as the stand-in plays it.
    void run_application();

    // The base under WebKit's stand-ins: every object, Foundation's too, has a record.
    Record& record_of(id object) override;
    id make(const std::string& class_name) override;
    void forget(id object) override;
    id initialise_view(id view, shell::cocoa::Rect frame) override;
    id string(const std::string& text) override;
    std::string text_of(id object) override;
    id url(const std::string& text) override;
    id request(const std::string& url, const std::optional<std::string>& main_document_url) override;
    std::string request_url(id request) override;
    id array(const std::vector<id>& items) override;
    id url_response(const OfferedResponse& offered) override;
    bool on_main_queue() override;

private:
    StandInMainQueue m_queue;
    std::map<id, std::unique_ptr<Record>> m_records;
};

}
