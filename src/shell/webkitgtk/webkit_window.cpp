/*
 * Turns window requests into tasks posted to the main thread, where GTK and WebKit must be called.
 * The setters and navigate() return success once the task is posted, so a later failure to load
 * does not show in their result.
 */
#include "shell/webkitgtk/webkit_window.hpp"

#include "shell/webkitgtk/gobject_ref.hpp"
#include "shell/webkitgtk/main_thread.hpp"

namespace quillfrost_hub::shell::webkitgtk {

WebKitWindow::WebKitWindow(GtkWindow* window, WebKitWebView* view, const CommittedPage& committed_page)
    : m_window(window)
    , m_view(view)
    , m_committed_page(committed_page)
{
}

Result<void> WebKitWindow::set_background_colour(std::optional<Rgba> colour)
{
    // Captures the widget pointer and not this, so the task does not need the WebKitWindow to be
    // still there.
    post_to_main_thread([window = m_window, colour] {
        // CSS takes the colour channels as 0 to 255 but alpha as 0 to 1: 128 becomes 0.501961.
        auto css = colour ? "window { background-color: rgba(" + std::to_string(colour->red) + "," + std::to_string(colour->green)
                + "," + std::to_string(colour->blue) + "," + std::to_string(colour->alpha / 255.0) + "); }"
                          : std::string("window { background-color: transparent; }");
        auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1);
        gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider.get()),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    });
    return {};
}

Result<void> WebKitWindow::set_webview_background_colour(std::optional<Rgba> colour)
{
    post_to_main_thread([view = m_view, colour] {
        // No colour means opaque white here, whereas the window behind turns transparent.
        GdkRGBA rgba { 1, 1, 1, 1 };
        if (colour)
            rgba = { colour->red / 255.0f, colour->green / 255.0f, colour->blue / 255.0f, colour->alpha / 255.0f };
        webkit_web_view_set_background_color(view, &rgba);
    });
    return {};
}

Result<void> WebKitWindow::navigate(const std::string& url)
{
    post_to_main_thread([view = m_view, url] { webkit_web_view_load_uri(view, url.c_str()); });
    return {};
}

Result<std::string> WebKitWindow::current_url()
{
    // Asks for the last committed page, so a navigation under way does not show until it commits.
    auto url = m_committed_page.get();
    if (!url)
        return make_error("the web view shows no page yet");
    return *url;
}

}
