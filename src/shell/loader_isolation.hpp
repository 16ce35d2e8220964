#pragma once

#include "shell/shell.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillfrost_hub::shell {

// Keeps `loader` to its own pages where the web view cannot: WKWebView has no counterpart of
// WebKitGTK's display-isolated schemes, so the Cocoa backend asks these for each navigation and
// each scheme request.

// Which frame a navigation would load into. A navigation with no target frame asks for a new
// window.
enum class NavigationTarget { MainFrame, Subframe, NewWindow };

enum class NavigationPolicy { Allow, Cancel };

struct NavigationRequest {
    std::string url;
    NavigationTarget target { NavigationTarget::MainFrame };
    // The document last committed in the window, the page the navigation leaves.
    std::optional<std::string> page_on_screen;
    // The hub itself asked for this navigation (Window::navigate).
    bool hubs_own { false };
};

// A navigation to `loader` goes ahead in the main frame only, and there only when it is the
// hub's own or leaves a `loader` page. Navigations to other schemes are not this rule's concern.
NavigationPolicy loader_navigation_policy(const NavigationRequest& request);

// Whether a `loader` request may be answered: only for a document that is itself a `loader`
// page. Another page's image or script gets 403.
bool loader_request_admitted(std::string_view main_document_url);

// Where a `loader` request comes from: the main window's `loader` page when the request comes
// from the main window while it shows one; `loader` pages embed no frames.
SchemeRequester loader_requester(bool from_main_window, const std::optional<std::string>& page_on_screen);

// The URL of the navigation the hub asked for last, until the policy decision for it takes it.
// Main thread only.
class HubNavigationNote {
public:
    void note(const std::string& url);
    // Whether the URL is the one noted; a match is taken, so it lets one navigation through.
    bool take(const std::string& url);

private:
    std::optional<std::string> m_url;
};

}
