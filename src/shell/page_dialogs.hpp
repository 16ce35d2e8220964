#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillfrost_hub::shell {

// The frame that asked for a dialog, where the web view says: WKWebView names it and its
// security origin, WebKitGTK names neither.
struct AskingFrame {
    bool main_frame { true };
    // The frame's origin, "scheme://host" with ":port" when the port is not the scheme's own.
    std::string origin;
};

// A page's alert, confirm or prompt.
struct DialogRequest {
    // The document last committed in the main window.
    std::optional<std::string> page_on_screen;
    std::optional<AskingFrame> frame; // none where the web view does not say
    std::string_view message;
};

// What a dialog shows: a title that names where it comes from, and the page's message.
struct PageDialog {
    std::string title;
    std::string message;
};

// Whether the page on screen may show the dialog, and what it says. A page shows one when its
// origin can be named: the hub's own `loader` pages (titled with the application's name) and
// web pages (titled "{origin} says"), never a blank, data or file document; a frame of another
// origin than the page, where the web view tells, shows none, since its dialog would name the
// page's origin. A dialog not shown answers the page as a dismissed one does: alert returns,
// confirm is false, prompt is null. The message is cut to dialog_message_limit bytes.
std::optional<PageDialog> page_dialog(const DialogRequest& request, std::string_view application_name);

// A page's message longer than this is cut, at a character's boundary, and ends in "…".
inline constexpr size_t dialog_message_limit = 2000;

// The origin of a URL as dialogs name it; none for a URL whose origin has no name.
std::optional<std::string> named_origin(const std::string& url);

}
