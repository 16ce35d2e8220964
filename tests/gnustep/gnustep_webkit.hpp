#pragma once

#include "support/cocoa/webkit_stand_ins.hpp"

#include <map>
#include <memory>
#include <vector>

namespace quillfrost_hub::testing::gnustep {

using cocoa::OfferedResponse;
using cocoa::Record;

// WebKit's stand-ins on GNUstep's Foundation and AppKit: WKWebView is a subclass of GNUstep's
// NSView (a real view in the real window), the others of its NSObject, and everything under an
// NS name is GNUstep's own. A WebKit object's record lives as long as the object does; the
// Foundation objects the stand-ins make or keep are held until the end of the test.
class GnustepWebKit final : public cocoa::WebKitStandIns {
public:
    GnustepWebKit();
    ~GnustepWebKit() override;

    static GnustepWebKit& current();
    // None once the test's stand-ins have gone (the backend may let go of the web view later).
    static GnustepWebKit* current_or_none();

    // As WebKit does when the web view goes: every scheme task neither ended nor stopped is
    // stopped through the handler.
    void stop_open_tasks(id view);
    int tasks_stopped_at_the_end { 0 };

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

    bool is_webkit_object(id object) const;
    // Keeps the object until the test's end, as WebKit keeps what it is handed; gives it back.
    id hold(id object);

private:
    std::map<id, std::unique_ptr<Record>> m_records;
    std::vector<id> m_made;
};

}
