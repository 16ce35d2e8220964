#pragma once

#include "shell/committed_page.hpp"
#include "shell/loader_isolation.hpp"
#include "shell/shell.hpp"

#include <objc/runtime.h>

namespace quillfrost_hub::shell::cocoa {

// The main window as the commands see it. Callable from any thread: what touches AppKit or
// WebKit is posted to the main queue. The window, the web view and the note live as long as the
// application.
class CocoaWindow final : public Window {
public:
    CocoaWindow(id window, id web_view, const CommittedPage& committed_page, HubNavigationNote& navigation_note);

    std::string label() const override { return "main"; }
    Result<void> set_background_colour(std::optional<Rgba> colour) override;
    Result<void> set_webview_background_colour(std::optional<Rgba> colour) override;
    Result<void> navigate(const std::string& url) override;
    Result<std::string> current_url() override;

private:
    id m_window;
    id m_web_view;
    const CommittedPage& m_committed_page;
    HubNavigationNote& m_navigation_note;
};

}
