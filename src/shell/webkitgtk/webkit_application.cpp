#include "shell/webkitgtk/webkit_application.hpp"

#include "shell/local_page.hpp"
#include "shell/message_admission.hpp"
#include "shell/page_secrets.hpp"
#include "shell/webkitgtk/main_thread.hpp"
#include "shell/webkitgtk/page_bridge.hpp"
#include "shell/webkitgtk/page_events.hpp"
#include "shell/webkitgtk/software_graphics.hpp"
#include "sys/system_paths.hpp"
#include "sys/url.hpp"

#include <atomic>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <mutex>
#include <set>
#include <webkit/webkit.h>

namespace quillfrost_hub::shell {

namespace {

using namespace webkitgtk;

std::string status_reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    default:
        return "";
    }
}

// The URL of the page the web view shows: the last one whose load was committed. A page that
// is still loading is not shown yet, so it does not count.
class CommittedPage {
public:
    void set(std::string url)
    {
        std::lock_guard lock(m_mutex);
        m_url = std::move(url);
    }
    std::optional<std::string> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_url;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_url;
};

class WebKitWindow final : public Window {
public:
    WebKitWindow(GtkWindow* window, WebKitWebView* view, const CommittedPage& committed_page)
        : m_window(window)
        , m_view(view)
        , m_committed_page(committed_page)
    {
    }

    std::string label() const override { return "main"; }

    Result<void> set_background_colour(std::optional<Rgba> colour) override
    {
        post_to_main_thread([window = m_window, colour] {
            auto css = colour
                ? "window { background-color: rgba(" + std::to_string(colour->red) + "," + std::to_string(colour->green) + ","
                    + std::to_string(colour->blue) + "," + std::to_string(colour->alpha / 255.0) + "); }"
                : std::string("window { background-color: transparent; }");
            auto* provider = gtk_css_provider_new();
            gtk_css_provider_load_from_data(provider, css.c_str(), -1);
            gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(provider);
        });
        return {};
    }

    Result<void> set_webview_background_colour(std::optional<Rgba> colour) override
    {
        post_to_main_thread([view = m_view, colour] {
            GdkRGBA rgba { 1, 1, 1, 1 };
            if (colour)
                rgba = { colour->red / 255.0f, colour->green / 255.0f, colour->blue / 255.0f, colour->alpha / 255.0f };
            webkit_web_view_set_background_color(view, &rgba);
        });
        return {};
    }

    Result<void> navigate(const std::string& url) override
    {
        post_to_main_thread([view = m_view, url] { webkit_web_view_load_uri(view, url.c_str()); });
        return {};
    }

    Result<std::string> current_url() override
    {
        auto url = m_committed_page.get();
        if (!url)
            return make_error("the web view shows no page yet");
        return *url;
    }

private:
    GtkWindow* m_window;
    WebKitWebView* m_view;
    const CommittedPage& m_committed_page;
};

// Answers one page invocation through WebKit's reply object, on the main thread, once.
class ScriptReplyResponder final : public Responder {
public:
    // The page's events go out before each answer: it hears of an install's last events
    // before the install's result.
    ScriptReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context, PageEvents& events)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(JSC_CONTEXT(g_object_ref(context)))
        , m_events(events)
    {
    }

    ~ScriptReplyResponder() override
    {
        // A reply object must be answered before it goes; an invocation that was never
        // answered rejects instead of leaving the page's promise pending forever. The answer
        // holds references of its own, and its post runs before the one below.
        answer("{\"ok\":false,\"error\":\"The command ended without an answer\"}");
        auto* reply = m_reply;
        auto* context = m_context;
        post_to_main_thread([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void resolve(const std::string& json_text) override { answer("{\"ok\":true,\"value\":" + json_text + "}"); }
    void reject(const std::string& message) override
    {
        answer("{\"ok\":false,\"error\":" + to_compact_json(Json(message)) + "}");
    }

private:
    static void send(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope)
    {
        auto* value = jsc_value_new_string(context, envelope.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    void answer(std::string envelope)
    {
        if (m_answered.exchange(true))
            return;
        // The reply and context stay referenced until this object goes, which is after this post.
        post_to_main_thread([reply = webkit_script_message_reply_ref(m_reply), context = JSC_CONTEXT(g_object_ref(m_context)),
                                envelope = std::move(envelope), &events = m_events] {
            events.deliver_waiting();
            send(reply, context, envelope);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    PageEvents& m_events;
    std::atomic<bool> m_answered { false };
};

class WebKitShell final : public Shell {
public:
    WebKitShell(const WebKitOptions& options, const Registration& registration, bool graphics_device)
        : m_options(options)
        , m_registration(registration)
        , m_graphics_device(graphics_device)
        , m_events([this](const std::string& script) { deliver_events(script); })
    {
    }

    ~WebKitShell() override
    {
        for (auto* item : m_history_items)
            g_object_unref(item);
    }

    Result<void> run()
    {
        mark_main_thread();
        g_object_set(
            gtk_settings_get_default(), "gtk-application-prefer-dark-theme", m_options.prefer_dark_theme ? TRUE : FALSE, nullptr);

        register_loader_scheme();
        create_main_window();
        if (m_registration.setup)
            m_registration.setup(*this);

        m_loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(m_loop);
        g_main_loop_unref(m_loop);
        return {};
    }

    std::shared_ptr<Window> find_window(std::string_view label) override
    {
        if (label != m_options.window_label)
            return nullptr;
        return m_main_window;
    }

    void emit(const std::string& event, const std::string& payload_json) override { m_events.add(event, payload_json); }

    std::string package_version() const override { return m_options.version; }

    Result<std::filesystem::path> app_data_dir() const override
    {
        if (m_options.data_dir)
            return *m_options.data_dir;
        return user_data_folder(m_options.bundle_identifier);
    }

    void run_on_main_thread(const std::function<void()>& function) override { run_on_main_thread_and_wait(function); }

private:
    void register_loader_scheme()
    {
        auto* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, "loader", on_loader_request, this, nullptr);
        auto* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "loader");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "loader");
        // Only `loader` pages may show, embed or link to `loader` resources; the hub's own
        // navigations to the start page are not a page's and still go there.
        webkit_security_manager_register_uri_scheme_as_display_isolated(security, "loader");
    }

    void create_main_window()
    {
        m_content_manager = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(m_content_manager, bridge_handler_name, nullptr);
        g_signal_connect(m_content_manager, "script-message-with-reply-received", G_CALLBACK(on_script_message), this);

        m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", m_content_manager, nullptr));
        choose_page_rendering(m_view, m_graphics_device);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(m_view, "create", G_CALLBACK(on_create_web_view), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
        install_bridge(m_secrets.issue());

        m_window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_title(m_window, m_options.title.c_str());
        gtk_window_set_default_size(m_window, m_options.width, m_options.height);
        gtk_widget_set_size_request(GTK_WIDGET(m_view), m_options.minimum_width, m_options.minimum_height);
        gtk_window_set_child(m_window, GTK_WIDGET(m_view));
        g_signal_connect(m_window, "close-request", G_CALLBACK(on_close_request), this);
        gtk_window_present(m_window);

        m_main_window = std::make_shared<WebKitWindow>(m_window, m_view, m_committed_page);
    }

    // The page on screen is the last one committed; a page that is only being loaded has not
    // replaced it yet and gets nothing.
    bool committed_page_is_local() const
    {
        auto committed = m_committed_page.get();
        return committed && is_local_page(*committed, m_options.front_end_url);
    }

    bool committed_page_is_loader_page() const
    {
        auto committed = m_committed_page.get();
        return committed && url_scheme(*committed) == "loader";
    }

    void deliver_events(const std::string& dispatch_scripts)
    {
        if (!committed_page_is_local())
            return;
        auto script = event_delivery_script(dispatch_scripts, m_options.front_end_url);
        webkit_web_view_evaluate_javascript(
            m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // The document that the next load commits gets this secret; the page on screen keeps its own.
    // Without a secret the document gets no bridge, and so no command.
    void install_bridge(const Result<std::string>& secret)
    {
        webkit_user_content_manager_remove_all_scripts(m_content_manager);
        if (!secret)
            return;
        auto front_end_origin = parse_url(m_options.front_end_url);
        // WebKit's patterns hold a scheme and a host; the script checks the port itself, and
        // every call is checked again against the page on screen.
        std::string front_end_pattern
            = front_end_origin ? front_end_origin->scheme + "://" + front_end_origin->host + "/*" : "loader://*/*";
        const char* allow_list[] = { "loader://*/*", front_end_pattern.c_str(), nullptr };
        auto* script = webkit_user_script_new(bridge_script(*secret, m_options.front_end_url).c_str(),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(m_content_manager, script);
        webkit_user_script_unref(script);
    }

    // A document was committed: it is the page on screen now, with the secret it was given.
    void page_committed()
    {
        if (auto const* uri = webkit_web_view_get_uri(m_view))
            m_committed_page.set(uri);
        auto* history = webkit_web_view_get_back_forward_list(m_view);
        auto* entry = webkit_back_forward_list_get_current_item(history);
        // A history entry that had a page before, other than the one just shown, is one the
        // window went back or forward to.
        bool revisited = entry && entry != m_last_committed_entry && m_history_items.contains(entry);
        m_secrets.commit(entry, revisited);
        m_last_committed_entry = entry;
        remember_history(history, entry);
    }

    // History entries are held while their secrets are remembered, so that an entry's address is
    // never taken by a new one; entries gone from the list are let go with their secrets.
    void remember_history(WebKitBackForwardList* history, WebKitBackForwardListItem* current)
    {
        std::set<WebKitBackForwardListItem*> live;
        if (current)
            live.insert(current);
        for (auto* list :
            { webkit_back_forward_list_get_back_list(history), webkit_back_forward_list_get_forward_list(history) }) {
            for (auto* node = list; node; node = node->next)
                live.insert(static_cast<WebKitBackForwardListItem*>(node->data));
            g_list_free(list);
        }
        for (auto it = m_history_items.begin(); it != m_history_items.end();) {
            if (live.contains(*it)) {
                ++it;
                continue;
            }
            g_object_unref(*it);
            it = m_history_items.erase(it);
        }
        if (current && !m_history_items.contains(current))
            m_history_items.insert(WEBKIT_BACK_FORWARD_LIST_ITEM(g_object_ref(current)));
        m_secrets.keep_only(std::set<const void*>(m_history_items.begin(), m_history_items.end()));
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<WebKitShell*>(data);
        if (event == WEBKIT_LOAD_STARTED)
            self->install_bridge(self->m_secrets.issue());
        if (event == WEBKIT_LOAD_COMMITTED)
            self->page_committed();
    }

    // A navigation that fails leaves the page as it was: the start page keeps running its
    // timers and shows the offline launcher, instead of giving way to an error page.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

    static GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer)
    {
        // The hub has one window; requests for new ones are not honoured.
        return nullptr;
    }

    static gboolean on_close_request(GtkWindow*, gpointer data)
    {
        auto* self = static_cast<WebKitShell*>(data);
        g_main_loop_quit(self->m_loop);
        return FALSE;
    }

    static void on_loader_request(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* self = static_cast<WebKitShell*>(data);
        SchemeRequest scheme_request;
        scheme_request.path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
        if (scheme_request.path.empty())
            scheme_request.path = "/";
        // WebKit does not say which frame asked. The main window showing a `loader` page is
        // what makes the request that page's: `loader` pages embed no frames, and no page of
        // another scheme may load `loader` resources.
        if (webkit_uri_scheme_request_get_web_view(request) == self->m_view && self->committed_page_is_loader_page())
            scheme_request.requester = SchemeRequester::SchemePageOfMainWindow;
        SchemeResponse response { 404, "text/plain", "Not found", {} };
        if (self->m_registration.loader_scheme)
            response = self->m_registration.loader_scheme(scheme_request);

        auto* bytes = g_bytes_new(response.body.data(), response.body.size());
        auto* stream = g_memory_input_stream_new_from_bytes(bytes);
        auto* scheme_response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
        auto reason = status_reason(response.status);
        webkit_uri_scheme_response_set_status(
            scheme_response, static_cast<guint>(response.status), reason.empty() ? nullptr : reason.c_str());
        webkit_uri_scheme_response_set_content_type(scheme_response, response.content_type.c_str());
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (auto const& [name, value] : response.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(scheme_response, headers);
        webkit_uri_scheme_request_finish_with_response(request, scheme_response);
        g_object_unref(scheme_response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* self = static_cast<WebKitShell*>(data);
        auto responder = std::make_shared<ScriptReplyResponder>(reply, jsc_value_get_context(value), self->m_events);
        self->deliver(value, responder);
        return TRUE;
    }

    void deliver(JSCValue* value, const std::shared_ptr<ScriptReplyResponder>& responder)
    {
        // WebKitGTK does not say which frame posted; frames never get the bridge or its secret.
        PostedMessage message { .frame = PostingFrame::Unreported,
            .page_on_screen = committed_page_is_local() ? PageOnScreen::Local : PageOnScreen::NotLocal };
        g_autofree gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        if (text)
            message.text = text;
        deliver_message(message, m_secrets, m_registration.commands, responder);
    }

    const WebKitOptions& m_options;
    const Registration& m_registration;
    bool const m_graphics_device;
    GMainLoop* m_loop { nullptr };
    GtkWindow* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
    WebKitUserContentManager* m_content_manager { nullptr };
    CommittedPage m_committed_page;
    std::shared_ptr<WebKitWindow> m_main_window;
    PageSecrets m_secrets { new_page_secret };
    PageEvents m_events;
    std::set<WebKitBackForwardListItem*> m_history_items;
    WebKitBackForwardListItem* m_last_committed_entry { nullptr };
};

}

Result<void> run_webkit_application(const WebKitOptions& options, const Registration& registration)
{
    auto const graphics_device = has_graphics_device();
    choose_gtk_renderer(graphics_device);
    if (!gtk_init_check())
        return make_error("cannot open the display");
    WebKitShell shell(options, registration, graphics_device);
    return shell.run();
}

}
