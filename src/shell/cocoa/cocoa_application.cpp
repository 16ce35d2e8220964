#include "shell/cocoa/cocoa_application.hpp"

#include "shell/cocoa/cocoa_window.hpp"
#include "shell/cocoa/foundation.hpp"
#include "shell/cocoa/main_menu.hpp"
#include "shell/cocoa/main_queue.hpp"
#include "shell/cocoa/objc_object.hpp"
#include "shell/cocoa/reply_responder.hpp"
#include "shell/cocoa/runtime_class.hpp"
#include "shell/cocoa/selectors.hpp"
#include "shell/cocoa/user_activity.hpp"
#include "shell/committed_page.hpp"
#include "shell/history_entries.hpp"
#include "shell/loader_isolation.hpp"
#include "shell/message_admission.hpp"
#include "shell/navigation_response.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_dialogs.hpp"
#include "shell/page_events.hpp"
#include "shell/page_secrets.hpp"
#include "shell/response_header_fields.hpp"
#include "shell/web_process_recovery.hpp"
#include "shell/window_shell.hpp"

#include <map>
#include <set>

namespace quillfrost_hub::shell {

namespace {

using namespace cocoa;

// AppKit's and WebKit's constants, as their headers give them.
constexpr Integer activation_policy_regular = 0;
constexpr UnsignedInteger window_style_titled_closable_miniaturizable_resizable = 1 | 2 | 4 | 8;
constexpr UnsignedInteger backing_store_buffered = 2;
constexpr UnsignedInteger event_type_application_defined = 15;
constexpr Integer user_script_at_document_start = 0;
constexpr Integer navigation_action_policy_cancel = 0;
constexpr Integer navigation_action_policy_allow = 1;
constexpr Integer navigation_response_policy_cancel = 0;
constexpr Integer navigation_response_policy_allow = 1;
constexpr UnsignedInteger terminate_cancel = 0;
constexpr Integer alert_first_button_return = 1000;
// The value of AppKit's NSAppearanceNameDarkAqua, which is its own name.
constexpr const char* dark_appearance_name = "NSAppearanceNameDarkAqua";

enum class DialogKind { Alert, Confirm, Prompt };

std::set<const void*> items_of(id array)
{
    std::set<const void*> items;
    auto const count = send<UnsignedInteger>(array, selectors().count);
    for (UnsignedInteger index = 0; index < count; ++index)
        items.insert(send<id, UnsignedInteger>(array, selectors().object_at_index, index));
    return items;
}

class CocoaShell final : public WindowShell {
public:
    CocoaShell(const WindowOptions& options, const Registration& registration)
        : WindowShell(options)
        , m_registration(registration)
        , m_events([this](const std::string& script) { deliver_events(script); }, cocoa_main_queue())
    {
    }

    CocoaShell(const CocoaShell&) = delete;
    CocoaShell& operator=(const CocoaShell&) = delete;
    ~CocoaShell() override { end_callbacks(); }

    Result<void> run()
    {
        auto const& sent = selectors();
        id application = send<id>(class_named("NSApplication"), sent.shared_application);
        (void)send<ObjcBool, Integer>(application, sent.set_activation_policy, activation_policy_regular);
        m_application_delegate = ObjcRef::adopt(new_runtime_object(application_delegate_class(), this));
        send<void, id>(application, sent.set_delegate, m_application_delegate.get());
        install_main_menu(application, m_options.title);
        if (m_options.prefer_dark_theme)
            send<void, id>(application, sent.set_appearance,
                send<id, id>(class_named("NSAppearance"), sent.appearance_named, ns_string(dark_appearance_name)));
        create_main_window();
        if (m_registration.setup)
            m_registration.setup(*this);
        send(application, sent.run);
        return {};
    }

    void emit(const std::string& event, const std::string& payload_json) override { m_events.add(event, payload_json); }

    void run_on_main_thread(const std::function<void()>& function) override { run_on_main_thread_and_wait(function); }

    std::unique_ptr<LongWork> begin_long_work(const std::string& reason) override
    {
        return std::make_unique<UserActivity>(reason);
    }

private:
    std::shared_ptr<Window> main_window() const override { return m_main_window; }

    // The classes WebKit and AppKit call: each method finds this shell and hands on, or does
    // nothing once the shell has ended (what WebKit needs answered is answered).
    static Class application_delegate_class()
    {
        return runtime_class("QuillfrostApplicationDelegate", { "NSApplicationDelegate" },
            { { "applicationShouldTerminate:", "Q@:@", implementation(+[](id self, SEL, id) -> UnsignedInteger {
                   // Quit from the menu, the Dock, a logout: the hub's own end, which does not
                   // return. Declining the quit would cancel a logout or restart, and allowing it
                   // would have AppKit call exit() with the command threads still running.
                   if (auto* shell = shell_of(self)) {
                       if (shell->m_options.end_process)
                           shell->m_options.end_process();
                       shell->end_event_loop();
                   }
                   return terminate_cancel;
               }) } });
    }

    static Class window_delegate_class()
    {
        return runtime_class("QuillfrostWindowDelegate", { "NSWindowDelegate" },
            { { "windowWillClose:", "v@:@", implementation(+[](id self, SEL, id) {
                   if (auto* shell = shell_of(self))
                       shell->end_event_loop();
               }) } });
    }

    static Class navigation_delegate_class()
    {
        return runtime_class("QuillfrostNavigationDelegate", { "WKNavigationDelegate" },
            {
                { "webView:decidePolicyForNavigationAction:decisionHandler:", "v@:@@@?",
                    implementation(+[](id self, SEL, id, id action, BlockLiteral* decision) {
                        if (auto* shell = shell_of(self))
                            shell->decide_policy(action, decision);
                        else
                            call_block<void, Integer>(decision, navigation_action_policy_cancel);
                    }) },
                { "webView:decidePolicyForNavigationResponse:decisionHandler:", "v@:@@@?",
                    implementation(+[](id self, SEL, id, id response, BlockLiteral* decision) {
                        if (auto* shell = shell_of(self))
                            shell->decide_response_policy(response, decision);
                        else
                            call_block<void, Integer>(decision, navigation_response_policy_cancel);
                    }) },
                { "webView:didStartProvisionalNavigation:", "v@:@@", implementation(+[](id self, SEL, id, id) {
                     if (auto* shell = shell_of(self))
                         shell->load_started();
                 }) },
                { "webView:didCommitNavigation:", "v@:@@", implementation(+[](id self, SEL, id, id) {
                     if (auto* shell = shell_of(self))
                         shell->page_committed();
                 }) },
                { "webViewWebContentProcessDidTerminate:", "v@:@", implementation(+[](id self, SEL, id) {
                     if (auto* shell = shell_of(self))
                         shell->web_process_ended();
                 }) },
                // A load that fails leaves the page as it was (webView:didFailNavigation: and
                // webView:didFailProvisionalNavigation: are not taken): WKWebView shows no error
                // page of its own, so the start page keeps running and shows the offline launcher.
            });
    }

    static Class ui_delegate_class()
    {
        return runtime_class("QuillfrostUIDelegate", { "WKUIDelegate" },
            {
                { "webView:createWebViewWithConfiguration:forNavigationAction:windowFeatures:", "@@:@@@@",
                    // The hub has one window; requests for new ones are not honoured.
                    implementation(+[](id, SEL, id, id, id, id) -> id { return nullptr; }) },
                // Without these WKWebView answers every dialog at once as dismissed.
                { "webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:", "v@:@@@@?",
                    implementation(+[](id self, SEL, id, id message, id frame, BlockLiteral* completion) {
                        if (auto* shell = shell_of(self))
                            shell->show_dialog(DialogKind::Alert, message, nullptr, frame, completion);
                        else
                            answer_dialog(DialogKind::Alert, copy_block(completion), false, nullptr);
                    }) },
                { "webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:", "v@:@@@@?",
                    implementation(+[](id self, SEL, id, id message, id frame, BlockLiteral* completion) {
                        if (auto* shell = shell_of(self))
                            shell->show_dialog(DialogKind::Confirm, message, nullptr, frame, completion);
                        else
                            answer_dialog(DialogKind::Confirm, copy_block(completion), false, nullptr);
                    }) },
                { "webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:", "v@:@@@@@?",
                    implementation(+[](id self, SEL, id, id prompt, id default_text, id frame, BlockLiteral* completion) {
                        if (auto* shell = shell_of(self))
                            shell->show_dialog(DialogKind::Prompt, prompt, default_text, frame, completion);
                        else
                            answer_dialog(DialogKind::Prompt, copy_block(completion), false, nullptr);
                    }) },
                // The hub has no use for the user's files: a file input opens no chooser and acts
                // as if the user cancelled it, as in the Linux window.
                { "webView:runOpenPanelWithParameters:initiatedByFrame:completionHandler:", "v@:@@@@?",
                    implementation(
                        +[](id, SEL, id, id, id, BlockLiteral* completion) { call_block<void, id>(completion, nullptr); }) },
            });
    }

    static Class scheme_handler_class()
    {
        return runtime_class("QuillfrostLoaderSchemeHandler", { "WKURLSchemeHandler" },
            {
                { "webView:startURLSchemeTask:", "v@:@@", implementation(+[](id self, SEL, id web_view, id task) {
                     if (auto* shell = shell_of(self))
                         shell->scheme_task_started(web_view, task);
                 }) },
                { "webView:stopURLSchemeTask:", "v@:@@", implementation(+[](id self, SEL, id, id task) {
                     if (auto* shell = shell_of(self))
                         shell->scheme_task_stopped(task);
                 }) },
            });
    }

    static Class message_handler_class()
    {
        return runtime_class("QuillfrostScriptMessageHandler", { "WKScriptMessageHandlerWithReply" },
            { { "userContentController:didReceiveScriptMessage:replyHandler:", "v@:@@@?",
                implementation(+[](id self, SEL, id, id message, BlockLiteral* reply) {
                    if (auto* shell = shell_of(self))
                        shell->message_received(message, reply);
                    else
                        call_block<void, id, id>(reply, nullptr, ns_string("Quillfrost has quit"));
                }) } });
    }

    static CocoaShell* shell_of(id object) { return static_cast<CocoaShell*>(owner_of(object)); }

    // After run has returned nothing of AppKit's or WebKit's reaches this shell: the delegates
    // are cleared and every object that calls in forgets it, before the web view and the
    // window go (WebKit then stops the scheme tasks still open) and before any other member.
    void end_callbacks()
    {
        auto const& sent = selectors();
        if (m_application_delegate)
            send<void, id>(send<id>(class_named("NSApplication"), sent.shared_application), sent.set_delegate, nullptr);
        send<void, id>(m_window.get(), sent.set_delegate, nullptr);
        send<void, id>(m_web_view.get(), sent.set_navigation_delegate, nullptr);
        send<void, id>(m_web_view.get(), sent.set_ui_delegate, nullptr);
        for (auto const* calling_in : { &m_application_delegate, &m_window_delegate, &m_navigation_delegate, &m_ui_delegate,
                 &m_scheme_handler, &m_message_handler }) {
            if (*calling_in)
                forget_owner(calling_in->get());
        }
        m_web_view.reset();
        m_window.reset();
    }

    void create_main_window()
    {
        auto const& sent = selectors();
        m_window_delegate = ObjcRef::adopt(new_runtime_object(window_delegate_class(), this));
        m_navigation_delegate = ObjcRef::adopt(new_runtime_object(navigation_delegate_class(), this));
        m_ui_delegate = ObjcRef::adopt(new_runtime_object(ui_delegate_class(), this));
        m_scheme_handler = ObjcRef::adopt(new_runtime_object(scheme_handler_class(), this));
        m_message_handler = ObjcRef::adopt(new_runtime_object(message_handler_class(), this));

        // The web view takes a copy of its configuration: everything is registered before.
        auto configuration = ObjcRef::adopt(send<id>(send<id>(class_named("WKWebViewConfiguration"), sent.alloc), sent.init));
        send<void, id, id>(
            configuration.get(), sent.set_url_scheme_handler_for_url_scheme, m_scheme_handler.get(), ns_string("loader"));
        m_content_controller = ObjcRef::retain(send<id>(configuration.get(), sent.user_content_controller));
        send<void, id, id, id>(m_content_controller.get(), sent.add_script_message_handler_with_reply_content_world_name,
            m_message_handler.get(), send<id>(class_named("WKContentWorld"), sent.page_world), ns_string(bridge_handler_name));
        install_bridge(m_secrets.issue());

        Rect content { { 0, 0 }, { static_cast<double>(m_options.width), static_cast<double>(m_options.height) } };
        m_window = ObjcRef::adopt(send<id, Rect, UnsignedInteger, UnsignedInteger, ObjcBool>(
            send<id>(class_named("NSWindow"), sent.alloc), sent.init_with_content_rect_style_mask_backing_defer, content,
            window_style_titled_closable_miniaturizable_resizable, backing_store_buffered, objc_false));
        // The window is this shell's to release, not AppKit's when it closes.
        send<void, ObjcBool>(m_window.get(), sent.set_released_when_closed, objc_false);
        send<void, Size>(m_window.get(), sent.set_content_min_size,
            Size { static_cast<double>(m_options.minimum_width), static_cast<double>(m_options.minimum_height) });
        send<void, id>(m_window.get(), sent.set_title, ns_string(m_options.title));

        m_web_view = ObjcRef::adopt(send<id, Rect, id>(
            send<id>(class_named("WKWebView"), sent.alloc), sent.init_with_frame_configuration, content, configuration.get()));
        send<void, id>(m_web_view.get(), sent.set_navigation_delegate, m_navigation_delegate.get());
        send<void, id>(m_web_view.get(), sent.set_ui_delegate, m_ui_delegate.get());
        send<void, id>(m_window.get(), sent.set_content_view, m_web_view.get());
        // Keys go to the page from the start, Edit's menu actions with them.
        (void)send<ObjcBool, id>(m_window.get(), sent.make_first_responder, m_web_view.get());
        send<void, id>(m_window.get(), sent.set_delegate, m_window_delegate.get());
        send(m_window.get(), sent.center);
        send<void, id>(m_window.get(), sent.make_key_and_order_front, nullptr);

        m_main_window = std::make_shared<CocoaWindow>(m_window.get(), m_web_view.get(), m_committed_page, m_navigation_note);
    }

    void deliver_events(const std::string& dispatch_scripts)
    {
        if (!m_committed_page.is_local(m_options.front_end_url))
            return;
        auto script = event_delivery_script(dispatch_scripts, m_options.front_end_url);
        send<void, id, BlockLiteral*>(
            m_web_view.get(), selectors().evaluate_java_script_completion_handler, ns_string(script), nullptr);
    }

    // The document that the next load commits gets this secret; the page on screen keeps its own.
    // Without a secret the document gets no bridge, and so no command. WKUserScript has no
    // allow-list of URLs: the script's own check of its page is the first gate, the checks of
    // every message the second.
    void install_bridge(const Result<std::string>& secret)
    {
        auto const& sent = selectors();
        send(m_content_controller.get(), sent.remove_all_user_scripts);
        if (!secret)
            return;
        auto script = ObjcRef::adopt(send<id, id, Integer, ObjcBool>(send<id>(class_named("WKUserScript"), sent.alloc),
            sent.init_with_source_injection_time_for_main_frame_only, ns_string(bridge_script(*secret, m_options.front_end_url)),
            user_script_at_document_start, objc_true));
        send<void, id>(m_content_controller.get(), sent.add_user_script, script.get());
    }

    void end_event_loop()
    {
        auto const& sent = selectors();
        id application = send<id>(class_named("NSApplication"), sent.shared_application);
        // Not terminate:, which ends the process itself; the entry point ends it once run returns.
        // stop: takes effect only after the event the loop is handling, so an event is posted
        // for run to return at once.
        send<void, id>(application, sent.stop, nullptr);
        id event = send<id, UnsignedInteger, Point, UnsignedInteger, double, Integer, id, short, Integer, Integer>(
            class_named("NSEvent"), sent.other_event_with_type, event_type_application_defined, Point { 0, 0 }, 0ul, 0.0, 0l,
            nullptr, static_cast<short>(0), 0l, 0l);
        send<void, id, ObjcBool>(application, sent.post_event_at_start, event, objc_true);
    }

    void decide_policy(id action, BlockLiteral* decision)
    {
        auto const& sent = selectors();
        id target_frame = send<id>(action, sent.target_frame);
        NavigationRequest request {
            .url = url_text(send<id>(send<id>(action, sent.request), sent.url)),
            .target = !target_frame                                ? NavigationTarget::NewWindow
                : send<ObjcBool>(target_frame, sent.is_main_frame) ? NavigationTarget::MainFrame
                                                                   : NavigationTarget::Subframe,
            .page_on_screen = m_committed_page.get(),
        };
        // Only the main frame loads what the hub asked for; a frame of the same address takes no note.
        request.hubs_own = request.target == NavigationTarget::MainFrame && m_navigation_note.take(request.url);
        auto policy = loader_navigation_policy(request);
        call_block<void, Integer>(
            decision, policy == NavigationPolicy::Allow ? navigation_action_policy_allow : navigation_action_policy_cancel);
    }

    // WKWebView saves nothing unless told to download, but fails the load of a type it cannot
    // show; the window refuses what WebKitGTK would save, so that the page that asked stays on
    // both systems.
    void decide_response_policy(id navigation_response, BlockLiteral* decision)
    {
        auto const& sent = selectors();
        NavigationResponse response { .type_shown = send<ObjcBool>(navigation_response, sent.can_show_mime_type) != objc_false };
        // A response of another scheme than HTTP (a file, data) carries no header fields.
        std::string disposition;
        id url_response = send<id>(navigation_response, sent.response);
        if (is_instance_of(url_response, "NSHTTPURLResponse")) {
            // The field's name is looked up without regard to case, as HTTP reads it.
            id value = send<id, id>(url_response, sent.value_for_http_header_field, ns_string("Content-Disposition"));
            if (value) {
                disposition = from_ns_string(value);
                response.content_disposition = disposition;
            }
        }
        call_block<void, Integer>(decision,
            navigation_response_policy(response) == ResponsePolicy::Show ? navigation_response_policy_allow
                                                                         : navigation_response_policy_cancel);
    }

    void load_started() { install_bridge(m_secrets.issue()); }

    // A document was committed: it is the page on screen now, with the secret it was given. Its
    // address is the committed item's: webView.URL is WebKit's active URL, a pending loadRequest:
    // first and then the provisional load's, not the page on screen.
    void page_committed()
    {
        auto const& sent = selectors();
        id history = send<id>(m_web_view.get(), sent.back_forward_list);
        id current = send<id>(history, sent.current_item);
        m_committed_page.set(url_text(send<id>(current, sent.url)));
        auto live = items_of(send<id>(history, sent.back_list));
        live.merge(items_of(send<id>(history, sent.forward_list)));
        auto const& held = m_history.page_committed(current, std::move(live));
        std::erase_if(m_history_items, [&](auto const& item) { return !held.contains(item.first); });
        if (current && !m_history_items.contains(current))
            m_history_items.emplace(current, ObjcRef::retain(current));
    }

    void scheme_task_started(id web_view, id task)
    {
        auto const& sent = selectors();
        id request = send<id>(task, sent.request);
        id url = send<id>(request, sent.url);
        id components = send<id, id, ObjcBool>(
            class_named("NSURLComponents"), sent.components_with_url_resolving_against_base_url, url, objc_false);
        auto path = from_ns_string(send<id>(components, sent.percent_encoded_path));
        OpenTask open {
            .task = ObjcRef::retain(task),
            .url = ObjcRef::retain(url),
            .admitted = loader_request_admitted(url_text(send<id>(request, sent.main_document_url))),
            .request = { .path = path.empty() ? "/" : path,
                .requester = loader_requester(web_view == m_web_view.get(), m_committed_page.get()) },
        };
        m_open_tasks.insert_or_assign(task, std::move(open));
        // Answered on a later turn, after WebKit's call has returned; by then WebKit may have
        // stopped the task, and a stopped task must not be answered.
        cocoa_main_queue().post([this, task] { answer_scheme_task(task); });
    }

    void scheme_task_stopped(id task) { m_open_tasks.erase(task); }

    void answer_scheme_task(id task)
    {
        auto found = m_open_tasks.find(task);
        if (found == m_open_tasks.end())
            return;
        auto open = std::move(found->second);
        m_open_tasks.erase(found);
        SchemeResponse response { 403, "text/plain", "Forbidden", {} };
        if (open.admitted) {
            response = { 404, "text/plain", "Not found", {} };
            if (m_registration.loader_scheme)
                response = m_registration.loader_scheme(open.request);
        }
        auto headers = response_header_fields(response.headers);
        headers.emplace_back("Content-Type", response.content_type);
        auto const& sent = selectors();
        auto http_response = ObjcRef::adopt(send<id, id, Integer, id, id>(send<id>(class_named("NSHTTPURLResponse"), sent.alloc),
            sent.init_with_url_status_code_http_version_header_fields, open.url.get(), static_cast<Integer>(response.status),
            ns_string("HTTP/1.1"), ns_dictionary_of_strings(headers)));
        send<void, id>(task, sent.did_receive_response, http_response.get());
        send<void, id>(task, sent.did_receive_data, ns_data(response.body));
        send(task, sent.did_finish);
    }

    // WebKit starts a new web content process for the next load; the start page goes on to the
    // site or the offline launcher.
    void web_process_ended()
    {
        auto wait = m_recovery.process_ended(WebProcessRecovery::Clock::now());
        cocoa_main_queue().post_after(wait, [this] { (void)m_main_window->navigate(m_options.start_page_url); });
    }

    // The rule (page_dialog) decides; a dialog it lets through is an alert sheet on the window,
    // and WebKit's completion handler, called once either way, takes the answer to the page.
    void show_dialog(DialogKind kind, id message, id default_text, id frame, BlockLiteral* completion)
    {
        auto const& sent = selectors();
        auto* answer = copy_block(completion);
        auto text = from_ns_string(message);
        auto dialog = page_dialog(
            { .page_on_screen = m_committed_page.get(), .frame = asking_frame(frame), .message = text }, m_options.title);
        if (!dialog) {
            answer_dialog(kind, answer, false, nullptr);
            return;
        }
        auto alert = ObjcRef::adopt(send<id>(send<id>(class_named("NSAlert"), sent.alloc), sent.init));
        send<void, id>(alert.get(), sent.set_message_text, ns_string(dialog->title));
        send<void, id>(alert.get(), sent.set_informative_text, ns_string(dialog->message));
        (void)send<id, id>(alert.get(), sent.add_button_with_title, ns_string("OK"));
        if (kind != DialogKind::Alert)
            (void)send<id, id>(alert.get(), sent.add_button_with_title, ns_string("Cancel"));
        ObjcRef field;
        if (kind == DialogKind::Prompt) {
            field = ObjcRef::retain(send<id, id>(
                class_named("NSTextField"), sent.text_field_with_string, default_text ? default_text : ns_string("")));
            send<void, Rect>(field.get(), sent.set_frame, Rect { { 0, 0 }, { 300, 24 } });
            send<void, id>(alert.get(), sent.set_accessory_view, field.get());
        }
        // The block's copy keeps the alert and the field until the sheet ends.
        auto* kept_alert = send<id>(alert.get(), sent.retain);
        auto* kept_field = field ? send<id>(field.get(), sent.retain) : nullptr;
        StackBlock<Integer> ended([kind, answer, kept_alert, kept_field](Integer response) {
            answer_dialog(kind, answer, response == alert_first_button_return, kept_field);
            send(kept_alert, selectors().release);
            if (kept_field)
                send(kept_field, selectors().release);
        });
        send<void, id, BlockLiteral*>(
            alert.get(), sent.begin_sheet_modal_for_window_completion_handler, m_window.get(), ended.get());
    }

    // The frame WebKit says asked, with its security origin.
    static std::optional<AskingFrame> asking_frame(id frame)
    {
        if (!frame)
            return std::nullopt;
        auto const& sent = selectors();
        AskingFrame asking { .main_frame = send<ObjcBool>(frame, sent.is_main_frame) != objc_false };
        if (id origin = send<id>(frame, sent.security_origin)) {
            asking.origin = from_ns_string(send<id>(origin, sent.protocol)) + "://" + from_ns_string(send<id>(origin, sent.host));
            if (auto port = send<Integer>(origin, sent.port))
                asking.origin += ":" + std::to_string(port);
        }
        return asking;
    }

    // Alert's handler takes nothing, confirm's a BOOL, prompt's the text or nil.
    static void answer_dialog(DialogKind kind, BlockLiteral* answer, bool accepted, id field)
    {
        switch (kind) {
        case DialogKind::Alert:
            call_block<void>(answer);
            break;
        case DialogKind::Confirm:
            call_block<void, ObjcBool>(answer, accepted ? objc_true : objc_false);
            break;
        case DialogKind::Prompt:
            call_block<void, id>(answer, accepted && field ? send<id>(field, selectors().string_value) : nullptr);
            break;
        }
        release_block(answer);
    }

    void message_received(id message, BlockLiteral* reply)
    {
        auto const& sent = selectors();
        id body = send<id>(message, sent.body);
        std::string text = is_instance_of(body, "NSString") ? from_ns_string(body) : std::string();
        PostedMessage posted {
            .text = text,
            .frame = send<ObjcBool>(send<id>(message, sent.frame_info), sent.is_main_frame) ? PostingFrame::Main
                                                                                            : PostingFrame::Subframe,
            .page_on_screen = m_committed_page.is_local(m_options.front_end_url) ? PageOnScreen::Local : PageOnScreen::NotLocal,
        };
        deliver_message(posted, m_secrets, m_registration.commands, std::make_shared<ReplyResponder>(reply, m_events));
    }

    struct OpenTask {
        ObjcRef task;
        ObjcRef url;
        bool admitted { false };
        SchemeRequest request;
    };

    const Registration& m_registration;
    ObjcRef m_application_delegate;
    ObjcRef m_window_delegate;
    ObjcRef m_navigation_delegate;
    ObjcRef m_ui_delegate;
    ObjcRef m_scheme_handler;
    ObjcRef m_message_handler;
    ObjcRef m_content_controller;
    ObjcRef m_window;
    ObjcRef m_web_view;
    CommittedPage m_committed_page;
    HubNavigationNote m_navigation_note;
    std::shared_ptr<CocoaWindow> m_main_window;
    PageSecrets m_secrets { new_page_secret };
    HistoryEntries m_history { m_secrets };
    std::map<const void*, ObjcRef> m_history_items;
    std::map<id, OpenTask> m_open_tasks;
    WebProcessRecovery m_recovery;
    PageEvents m_events;
};

}

Result<void> run_cocoa_application(const WindowOptions& options, const Registration& registration)
{
    if (!on_main_thread())
        return make_error("the window must run on the process's first thread");
    AutoreleasePool pool;
    CocoaShell shell(options, registration);
    return shell.run();
}

}
