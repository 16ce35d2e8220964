// The start-up benchmark's peer that does the same work as the hub and nothing else of it:
// one GTK window of the hub's size, minimum size, title, colour and dark theme, one web view
// showing the hub's own start page bytes from a custom scheme registered as the hub registers
// `loader`, and, as the hub does, one navigation to the remote site two seconds after start if
// the window is still on that page. The page's script makes the other navigation itself. Like
// the hub, it gives every load the page bridge (BRIDGE-FILE, the hub's own script) at document
// start in the top frame of the pages of the allow-list, listens for its messages, decides on
// every response and refuses downloads. A line on standard output when the page is first painted.
//
//   bench-startup-same-work PAGE-FILE REMOTE-URL BRIDGE-FILE FRONT-END-PATTERN

#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

GBytes* page = nullptr;
const char* remote_url = nullptr;
gchar* bridge = nullptr;
const char* front_end_pattern = nullptr;
WebKitUserContentManager* content_manager = nullptr;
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

// As the hub does for every load: the bridge goes again, with what would be a fresh secret.
void install_bridge()
{
    webkit_user_content_manager_remove_all_scripts(content_manager);
    const char* allow_list[] = { "loader://*/*", front_end_pattern, nullptr };
    auto* script = webkit_user_script_new(
        bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer)
{
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    auto* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(response_decision));
    auto const* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (webkit_response_policy_decision_is_mime_type_supported(response_decision) && !disposition)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer)
{
    webkit_download_cancel(download);
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

// The same signal as the hub's: the first frame after the page's load is committed.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    static bool reported = false;
    if (event == WEBKIT_LOAD_STARTED)
        install_bridge();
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
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench-startup-same-work PAGE-FILE REMOTE-URL BRIDGE-FILE FRONT-END-PATTERN\n");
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
    if (!g_file_get_contents(argv[3], &bridge, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 1;
    }
    front_end_pattern = argv[4];

    gtk_init();
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    auto* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "loader", serve, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "loader");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "loader");
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, "loader");
    content_manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, "quillfrost", nullptr);
    g_signal_connect(content_manager, "script-message-with-reply-received", G_CALLBACK(on_script_message), nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_manager, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create_web_view), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(webkit_web_view_get_network_session(view), "download-started", G_CALLBACK(on_download_started), nullptr);
    install_bridge();
    GdkRGBA background { 12 / 255.0f, 33 / 255.0f, 25 / 255.0f, 1.0f };
    webkit_web_view_set_background_color(view, &background);
    auto* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window, "Quillfrost");
    gtk_window_set_default_size(window, 1200, 800);
    gtk_widget_set_size_request(GTK_WIDGET(view), 900, 600);
    gtk_window_set_child(window, GTK_WIDGET(view));
    gtk_window_present(window);
    webkit_web_view_load_uri(view, "loader://index");
    g_timeout_add(2000, navigate_if_still_on_start_page, view);
    auto* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
