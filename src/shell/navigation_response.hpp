#pragma once

#include <optional>
#include <string_view>

namespace quillfrost_hub::shell {

// What the window does with the response to a navigation. The window saves nothing behind the
// user's back: a response the web view would not show in place is refused, the page that asked
// stays, and nothing is written. WebKitGTK would save it into the user's folder, and WKWebView
// fails the load when told to show it; both backends refuse it here the same way.
enum class ResponsePolicy { Show, Refuse };

struct NavigationResponse {
    // Whether the web view can display the response's MIME type itself.
    bool type_shown { false };
    // The response's Content-Disposition header, when it has one.
    std::optional<std::string_view> content_disposition;
};

// Shown when the web view can display the type and no disposition asks for a file. A
// disposition type other than `inline` is handled as `attachment`, as RFC 6266 asks of
// unknown types, and a header with no type before its parameters (`filename=…`) names a
// file too.
ResponsePolicy navigation_response_policy(const NavigationResponse& response);

}
