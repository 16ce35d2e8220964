// The startup benchmark's peer: one GTK window, one web view, one page from a custom scheme,
// and a line on standard output when that page has finished loading.

#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

const char page[] = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Minimal</title>"
                    "<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
                    "background:#0c2119;color:#fff;font:13px system-ui}</style></head><body>Connecting...</body></html>";

void serve(WebKitURISchemeRequest* request, gpointer)
{
    auto* stream = g_memory_input_stream_new_from_data(page, std::strlen(page), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(page)), "text/html");
    g_object_unref(stream);
}

// The same signal as the hub's: the first frame after the page's load is committed.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    static bool reported = false;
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

}

int main()
{
    gtk_init();
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bench", serve, nullptr, nullptr);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    auto* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1200, 800);
    gtk_window_set_child(window, GTK_WIDGET(view));
    gtk_window_present(window);
    webkit_web_view_load_uri(view, "bench://index");
    auto* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
