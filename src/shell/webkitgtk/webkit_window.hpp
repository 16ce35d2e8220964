#pragma once

#include "shell/committed_page.hpp"
#include "shell/shell.hpp"

#include <webkit/webkit.h>

namespace quillfrost_hub::shell::webkitgtk {

// The main window as the commands see it. Callable from any thread: what touches GTK or
// WebKit is posted to the main thread.
class WebKitWindow final : public Window {
public:
    WebKitWindow(GtkWindow* window, WebKitWebView* view, const CommittedPage& committed_page);

    std::string label() const override { return "main"; }
    Result<void> set_background_colour(std::optional<Rgba> colour) override;
    Result<void> set_webview_background_colour(std::optional<Rgba> colour) override;
    Result<void> navigate(const std::string& url) override;
    Result<std::string> current_url() override;

private:
    GtkWindow* m_window;
    WebKitWebView* m_view;
    const CommittedPage& m_committed_page;
};

}
