#include "shell/cocoa/cocoa_window.hpp"

#include "shell/cocoa/foundation.hpp"
#include "shell/cocoa/main_queue.hpp"
#include "shell/cocoa/selectors.hpp"

namespace quillfrost_hub::shell::cocoa {

namespace {

id srgb_colour(Rgba colour)
{
    return send<id, double, double, double, double>(class_named("NSColor"), selectors().color_with_srgb_red_green_blue_alpha,
        colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0);
}

}

CocoaWindow::CocoaWindow(id window, id web_view, const CommittedPage& committed_page, HubNavigationNote& navigation_note)
    : m_window(window)
    , m_web_view(web_view)
    , m_committed_page(committed_page)
    , m_navigation_note(navigation_note)
{
}

Result<void> CocoaWindow::set_background_colour(std::optional<Rgba> colour)
{
    cocoa_main_queue().post([window = m_window, colour] {
        auto const& sent = selectors();
        if (colour) {
            send<void, id>(window, sent.set_background_color, srgb_colour(*colour));
            return;
        }
        send<void, id>(window, sent.set_background_color, send<id>(class_named("NSColor"), sent.clear_color));
        send<void, ObjcBool>(window, sent.set_opaque, objc_false);
    });
    return {};
}

Result<void> CocoaWindow::set_webview_background_colour(std::optional<Rgba> colour)
{
    cocoa_main_queue().post([view = m_web_view, colour] {
        auto const& sent = selectors();
        // macOS 11's WKWebView has no colour under the page; there the window's shows before
        // the first paint.
        if (!send<ObjcBool, SEL>(view, sent.responds_to_selector, sent.set_under_page_background_color))
            return;
        send<void, id>(view, sent.set_under_page_background_color, colour ? srgb_colour(*colour) : nullptr);
    });
    return {};
}

Result<void> CocoaWindow::navigate(const std::string& url)
{
    cocoa_main_queue().post([view = m_web_view, &note = m_navigation_note, url] {
        auto const& sent = selectors();
        auto* address = ns_url(url);
        if (!address)
            return;
        note.note(url);
        (void)send<id, id>(view, sent.load_request, send<id, id>(class_named("NSURLRequest"), sent.request_with_url, address));
    });
    return {};
}

Result<std::string> CocoaWindow::current_url()
{
    auto url = m_committed_page.get();
    if (!url)
        return make_error("the web view shows no page yet");
    return *url;
}

}
