#include "shell/webkitgtk/webkit_application.hpp"

#include "shell/committed_page.hpp"
#include "shell/loader_isolation.hpp"
#include "shell/message_admission.hpp"
#include "shell/navigation_response.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_dialogs.hpp"
#include "shell/page_events.hpp"
#include "shell/page_secrets.hpp"
#include "shell/web_process_recovery.hpp"
#include "shell/webkitgtk/gobject_ref.hpp"
#include "shell/webkitgtk/loader_scheme.hpp"
#include "shell/webkitgtk/main_thread.hpp"
#include "shell/webkitgtk/page_history.hpp"
#include "shell/webkitgtk/script_reply_responder.hpp"
#include "shell/webkitgtk/software_graphics.hpp"
#include "shell/webkitgtk/webkit_window.hpp"
#include "shell/window_shell.hpp"
#include "sys/http/url.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace quillfrost_hub::shell {

namespace {

using namespace webkitgtk;

class WebKitShell final : public WindowShell {
public:
    WebKitShell(const WindowOptions& options, const Registration& registration, bool graphics_device)
        : WindowShell(options)
        , m_registration(registration)
        , m_graphics_device(graphics_device)
        , m_events([this](const std::string& script) { deliver_events(script); }, main_queue())
    {
    }

    Result<void> run()
    {
        mark_main_thread();
        g_object_set(
            gtk_settings_get_default(), "gtk-application-prefer-dark-theme", m_options.prefer_dark_theme ? TRUE : FALSE, nullptr);

        register_loader_scheme(on_loader_request, this);
        create_main_window();
        if (m_registration.setup)
            m_registration.setup(*this);

        m_loop = GRef<GMainLoop>::adopt(g_main_loop_new(nullptr, FALSE));
        g_main_loop_run(m_loop.get());
        return {};
    }

    void emit(const std::string& event, const std::string& payload_json) override { m_events.add(event, payload_json); }

    void run_on_main_thread(const std::function<void()>& function) override { run_on_main_thread_and_wait(function); }

private:
    std::shared_ptr<Window> main_window() const override { return m_main_window; }

    void create_main_window()
    {
        m_content_manager = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        webkit_user_content_manager_register_script_message_handler_with_reply(
            m_content_manager.get(), bridge_handler_name, nullptr);
        g_signal_connect(m_content_manager.get(), "script-message-with-reply-received", G_CALLBACK(on_script_message), this);

        m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", m_content_manager.get(), nullptr));
        choose_page_rendering(m_view, m_graphics_device);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(m_view, "create", G_CALLBACK(on_create_web_view), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
        g_signal_connect(m_view, "script-dialog", G_CALLBACK(on_script_dialog), this);
        g_signal_connect(m_view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
        g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
        // A download that starts some other way (a link with a download attribute, a script's
        // blob) is cancelled before it has a destination, so nothing is ever written.
        g_signal_connect(
            webkit_web_view_get_network_session(m_view), "download-started", G_CALLBACK(on_download_started), nullptr);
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

    void deliver_events(const std::string& dispatch_scripts)
    {
        if (!m_committed_page.is_local(m_options.front_end_url))
            return;
        auto script = event_delivery_script(dispatch_scripts, m_options.front_end_url);
        webkit_web_view_evaluate_javascript(
            m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // The document that the next load commits gets this secret; the page on screen keeps its own.
    // Without a secret the document gets no bridge, and so no command.
    void install_bridge(const Result<std::string>& secret)
    {
        webkit_user_content_manager_remove_all_scripts(m_content_manager.get());
        if (!secret)
            return;
        auto front_end_origin = parse_url(m_options.front_end_url);
        // WebKit's patterns hold a scheme and a host; the script checks the port itself, and
        // every call is checked again against the page on screen.
        std::string front_end_pattern
            = front_end_origin ? front_end_origin->scheme + "://" + front_end_origin->host + "/*" : "loader://*/*";
        const char* allow_list[] = { "loader://*/*", front_end_pattern.c_str(), nullptr };
        auto script
            = GRef<WebKitUserScript>::adopt(webkit_user_script_new(bridge_script(*secret, m_options.front_end_url).c_str(),
                WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
        webkit_user_content_manager_add_script(m_content_manager.get(), script.get());
    }

    // A document was committed: it is the page on screen now, with the secret it was given.
    void page_committed()
    {
        if (auto const* uri = webkit_web_view_get_uri(m_view))
            m_committed_page.set(uri);
        m_history.page_committed(m_view);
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

    // Left to itself, WebKitGTK saves an attachment into the user's Downloads folder without
    // asking; the window shows a response or refuses it, and the page that asked stays.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
    {
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        auto* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(response_decision));
        auto const* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        NavigationResponse response { .type_shown
            = webkit_response_policy_decision_is_mime_type_supported(response_decision) != FALSE };
        if (disposition)
            response.content_disposition = disposition;
        if (navigation_response_policy(response) == ResponsePolicy::Show)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // A dialog the rule lets through is WebKitGTK's own, drawn over the page and titled with the
    // page's address; one it does not is answered as dismissed, without being shown. WebKitGTK
    // does not say which frame asked.
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
    {
        auto* self = static_cast<WebKitShell*>(data);
        auto type = webkit_script_dialog_get_dialog_type(dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            // WKWebView leaves a page without asking; so does this window.
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            return TRUE;
        }
        auto const* message = webkit_script_dialog_get_message(dialog);
        DialogRequest request { .page_on_screen = self->m_committed_page.get(), .message = message ? message : "" };
        if (page_dialog(request, self->m_options.title))
            return FALSE;
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        // A prompt given no text answers null.
        return TRUE;
    }

    // The hub has no use for the user's files: a file input opens no chooser and acts as if the
    // user cancelled it, as in the Mac's window.
    static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer)
    {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }

    // WebKit starts a new web content process for the next load; the start page goes on to the
    // site or the offline launcher.
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        auto* self = static_cast<WebKitShell*>(data);
        auto wait = self->m_recovery.process_ended(WebProcessRecovery::Clock::now());
        main_queue().post_after(wait, [self] { (void)self->m_main_window->navigate(self->m_options.start_page_url); });
    }

    static void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer)
    {
        webkit_download_cancel(download);
    }

    static GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer)
    {
        // The hub has one window; requests for new ones are not honoured.
        return nullptr;
    }

    static gboolean on_close_request(GtkWindow*, gpointer data)
    {
        auto* self = static_cast<WebKitShell*>(data);
        g_main_loop_quit(self->m_loop.get());
        return FALSE;
    }

    static void on_loader_request(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* self = static_cast<WebKitShell*>(data);
        SchemeRequest scheme_request;
        scheme_request.path = loader_request_path(request);
        // WebKit does not say which frame asked. The main window showing a `loader` page is
        // what makes the request that page's: `loader` pages embed no frames, and no page of
        // another scheme may load `loader` resources.
        scheme_request.requester
            = loader_requester(webkit_uri_scheme_request_get_web_view(request) == self->m_view, self->m_committed_page.get());
        SchemeResponse response { 404, "text/plain", "Not found", {} };
        if (self->m_registration.loader_scheme)
            response = self->m_registration.loader_scheme(scheme_request);
        finish_loader_request(request, response);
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
            .page_on_screen = m_committed_page.is_local(m_options.front_end_url) ? PageOnScreen::Local : PageOnScreen::NotLocal };
        g_autofree gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        if (text)
            message.text = text;
        deliver_message(message, m_secrets, m_registration.commands, responder);
    }

    const Registration& m_registration;
    bool const m_graphics_device;
    GRef<GMainLoop> m_loop;
    GtkWindow* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
    GRef<WebKitUserContentManager> m_content_manager;
    CommittedPage m_committed_page;
    std::shared_ptr<WebKitWindow> m_main_window;
    PageSecrets m_secrets { new_page_secret };
    PageHistory m_history { m_secrets };
    WebProcessRecovery m_recovery;
    PageEvents m_events;
};

}

Result<void> run_webkit_application(const WindowOptions& options, const Registration& registration)
{
    auto const graphics_device = has_graphics_device();
    choose_gtk_renderer(graphics_device);
    if (!gtk_init_check())
        return make_error("cannot open the display");
    WebKitShell shell(options, registration, graphics_device);
    return shell.run();
}

}
