// The start-up benchmark's peer that does the same work as the hub and nothing else of it:
// one GTK window of the hub's size, colour and dark theme, one web view showing the hub's own
// start page bytes from a custom scheme of its own, and, as the hub does, one navigation to the
// remote site two seconds after start if the window is still on that page. The page's script makes
// the other navigation itself. A line on standard output when the page is first painted.
//
//   bench-startup-same-work PAGE-FILE REMOTE-URL

#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

GBytes* page = nullptr;
const char* remote_url = nullptr;
// As in the hub, the current page is the one whose load was committed: before that, the
// delayed navigation would cancel a start page that is still loading on a busy machine.
gchar* committed_uri = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer)
{
    auto* stream = g_memory_input_stream_new_from_bytes(page);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(page)));
    webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "cache-control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The same signal as the hub's: the first frame after the page's load is committed.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    static bool reported = false;
    if (event == WEBKIT_LOAD_COMMITTED) {
        g_free(committed_uri);
        committed_uri = g_strdup(webkit_web_view_get_uri(view));
    }
    if (event == WEBKIT_LOAD_COMMITTED && !reported) {
        reported = true;
        gtk_widget_add_tick_callback(
            GTK_WIDGET(view),
            [](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean {
                std::printf("first-paint\n");
                std::fflush(stdout);
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
    }
}

// A failed navigation keeps the page shown, as in the hub, instead of WebKit's error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer)
{
    return TRUE;
}

gboolean navigate_if_still_on_start_page(gpointer data)
{
    auto* view = static_cast<WebKitWebView*>(data);
    auto const* uri = committed_uri;
    if (uri && std::strncmp(uri, "loader:", 7) == 0)
        webkit_web_view_load_uri(view, remote_url);
    return G_SOURCE_REMOVE;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-startup-same-work PAGE-FILE REMOTE-URL\n");
        return 2;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[1], &contents, &length, nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    page = g_bytes_new_take(contents, length);
    remote_url = argv[2];

    gtk_init();
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "loader", serve, nullptr, nullptr);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    GdkRGBA background { 12 / 255.0f, 33 / 255.0f, 25 / 255.0f, 1.0f };
    webkit_web_view_set_background_color(view, &background);
    auto* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1200, 800);
    gtk_window_set_child(window, GTK_WIDGET(view));
    gtk_window_present(window);
    webkit_web_view_load_uri(view, "loader://index");
    g_timeout_add(2000, navigate_if_still_on_start_page, view);
    auto* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
