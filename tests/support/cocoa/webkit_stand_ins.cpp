/*
 * Plays WebKit for tests of the Cocoa backend. A table of Objective-C classes is registered once
 * per process, and their methods write the messages and arguments they get into the record of the
 * receiving object. The test then acts as WebKit through the WebKitStandIns members, which build
 * the objects WebKit would hand over, look up the delegate or handler the backend stored, and send
 * it WebKit's selectors. Both halves meet in the one current WebKitStandIns, so it must exist
 * before the backend sends its first message. A main-frame load goes through decide,
 * start_provisional_load and commit, in that order, as load_requested_url does.
 */
#include "support/cocoa/webkit_stand_ins.hpp"

#include "support/cocoa/stand_in_classes.hpp"

#include <gtest/gtest.h>

// WebKit's interface as the Cocoa backend relies on it: each class under its Apple name, each
// method under its Apple selector with its documented argument types (WebKit's reference and its
// public headers), and the first macOS release that has it.

namespace quillfrost_hub::testing::cocoa {

namespace {

using shell::cocoa::Integer;
using shell::cocoa::ObjcBool;
using shell::cocoa::Rect;
using shell::cocoa::send;

// The Objective-C methods below are plain functions that can capture nothing, so they find the
// test's state through this pointer. It is set at the end of the constructor and null again after
// the destructor.
WebKitStandIns* current_stand_ins = nullptr;

WebKitStandIns& world()
{
    return WebKitStandIns::current();
}

// Every method of a stand-in starts here: the object must still be held by someone.
Record& received(id self, SEL selector)
{
    auto& record = world().record_of(self);
    // The selector is logged before the reference check, so the record shows the message even when
    // the check fails. EXPECT_GT doesn't return, and the method carries on with a usable record.
    record.received.push_back(sel_getName(selector));
    EXPECT_GT(record.references, 0) << record.class_name << " got " << sel_getName(selector) << " after its last release";
    return record;
}

id made(id class_object)
{
    return world().make(class_getName(reinterpret_cast<Class>(class_object)));
}

// Where WebKit raises an Objective-C exception, which would end the hub on a Mac.
void raises(const char* exception, const std::string& reason)
{
    // ADD_FAILURE only notes the failure and comes back, where an exception would have left the
    // method. Each caller must therefore return by itself before it changes any state.
    ADD_FAILURE() << "WebKit raises " << exception << ": " << reason;
}

// The user content controller's scripts reach the web content process over its connection,
// after the call that changed them has returned (WebUserContentControllerProxy sends each change
// as a message): the stand-in hands them over a turn of the main queue later.
void deliver_scripts_later(id controller)
{
    // The texts are copied now, so each delivery is a snapshot of the list at the time of the
    // change. Removing the scripts and then adding one queues two deliveries: first an empty list,
    // then a list of one. A document committed between the change and the delivery still gets the
    // old scripts.
    std::vector<std::string> sources;
    for (auto* script : world().record_of(controller).items)
        sources.push_back(world().text_of(script));
    // The queue takes a bare function and a context pointer, so ownership travels as a raw pointer
    // and the unique_ptr in the callback takes it back. A delivery that never runs is never freed.
    auto* delivery = new std::vector<std::string>(std::move(sources));
    shell::cocoa::main_queue_async(delivery, [](void* context) {
        std::unique_ptr<std::vector<std::string>> delivered(static_cast<std::vector<std::string>*>(context));
        world().scripts_in_web_process = std::move(*delivered);
    });
}

// WKURLSchemeTask's order (WebURLSchemeTask.cpp, raised in WKURLSchemeTask.mm): nothing after a
// stop or after the end, the response before any data, and no response after data.
bool scheme_task_takes(Record& task, const char* call)
{
    // A std::string makes the comparisons below compare text; two const char pointers would be
    // compared by address.
    std::string const name = call;
    // The checks rely on a number that was never set reading as 0, so a new task is neither
    // stopped nor finished. The stop comes first: a task both finished and stopped reports the
    // stop.
    if (task.numbers["stopped"] != 0) {
        raises("NSInternalInconsistencyException", "This task has already been stopped");
        return false;
    }
    if (task.numbers["finished"] != 0) {
        raises("NSInternalInconsistencyException",
            "[WKURLSchemeTask taskDidCompleteWithError:] has already been called for this task");
        return false;
    }
    // Only data closes the door to a response. Response, response, data passes, while response,
    // data, response raises on the third call.
    if (name == "didReceiveResponse:" && task.numbers["dataSent"] != 0) {
        raises("NSInternalInconsistencyException", "[WKURLSchemeTask taskDidReceiveData:] has already been called for this task");
        return false;
    }
    // Holds for data and for the end alike: didFinish on a fresh task raises, but a response
    // followed directly by didFinish is a valid empty answer.
    if (name != "didReceiveResponse:" && task.numbers["responded"] == 0) {
        raises("NSInternalInconsistencyException", "No response has been sent for this task");
        return false;
    }
    return true;
}

// Each entry gives the class name, the superclass name, the class methods and the instance
// methods; a method is its selector, its type encoding and its function. The encoding must match
// the function's signature: "@@:@qc" is an object returned, then self, the selector, an object, a
// 64-bit integer and a signed char. The unary plus turns a lambda without captures into the plain
// function pointer the runtime can call.
std::vector<StandInClass> webkit_classes(const char* object_class, const char* view_class)
{
    return {
        // macOS 10.10; setURLSchemeHandler:forURLScheme: macOS 10.13.
        { "WKWebViewConfiguration", object_class, {},
            {
                { "init", "@@:", function(+[](id self, SEL selector) {
                     // The controller is made with the configuration, so the backend can register
                     // its handlers before a web view exists.
                     received(self, selector).objects["userContentController"] = world().make("WKUserContentController");
                     // The configuration made last is the one that post_message, start_scheme_task
                     // and ask_for_new_window use.
                     world().configuration = self;
                     return self;
                 }) },
                { "userContentController", "@@:", function(+[](id self, SEL selector) {
                     return received(self, selector).objects["userContentController"];
                 }) },
                { "setURLSchemeHandler:forURLScheme:", "v@:@@", function(+[](id self, SEL selector, id handler, id scheme) {
                     // The scheme is part of the key, so handlers of different schemes stand side
                     // by side. The scheme "loader" gives "urlSchemeHandler:loader", the key
                     // start_scheme_task looks up.
                     received(self, selector).objects["urlSchemeHandler:" + world().text_of(scheme)] = handler;
                 }) },
            } },
        // macOS 10.10; addScriptMessageHandlerWithReply:contentWorld:name: macOS 11.
        { "WKUserContentController", object_class, {},
            {
                // One handler of a name in a content world (WKUserContentController.mm).
                { "addScriptMessageHandlerWithReply:contentWorld:name:", "v@:@@@",
                    function(+[](id self, SEL selector, id handler, id world_object, id name) {
                        auto& record = received(self, selector);
                        // The name "quillfrost" gives "scriptMessageHandlerWithReply:quillfrost",
                        // the key post_message reads. A change to this prefix must be made there
                        // too.
                        auto const key = "scriptMessageHandlerWithReply:" + world().text_of(name);
                        // Worlds are compared by pointer, which works for the page world because
                        // pageWorld gives the same object on each call.
                        if (record.objects.contains(key)
                            && record.objects["contentWorld:" + world().text_of(name)] == world_object) {
                            raises("NSInvalidArgumentException",
                                "Attempt to add script message handler with name '" + world().text_of(name)
                                    + "' when one already exists.");
                            return;
                        }
                        record.objects[key] = handler;
                        record.objects["contentWorld:" + world().text_of(name)] = world_object;
                    }) },
                { "removeAllUserScripts", "v@:", function(+[](id self, SEL selector) {
                     received(self, selector).items.clear();
                     deliver_scripts_later(self);
                 }) },
                { "addUserScript:", "v@:@", function(+[](id self, SEL selector, id script) {
                     received(self, selector).items.push_back(script);
                     deliver_scripts_later(self);
                 }) },
            } },
        // macOS 11.
        { "WKContentWorld", object_class, { { "pageWorld", "@@:", function(+[](id self, SEL) {
                                                 // Made on first use and then shared for the rest of
                                                 // the test, since the duplicate check on message
                                                 // handlers depends on the object's identity.
                                                 if (!world().page_world) {
                                                     world().page_world = made(self);
                                                     world().record_of(world().page_world).text = "page";
                                                 }
                                                 return world().page_world;
                                             }) } },
            {} },
        // macOS 10.10.
        { "WKUserScript", object_class, {},
            { { "initWithSource:injectionTime:forMainFrameOnly:", "@@:@qc",
                function(+[](id self, SEL selector, id source, Integer injection_time, ObjcBool main_frame_only) {
                    auto& record = received(self, selector);
                    // The source is kept as the script object's own text, which is where
                    // deliver_scripts_later picks it up.
                    record.text = world().text_of(source);
                    record.numbers["injectionTime"] = static_cast<double>(injection_time);
                    record.numbers["forMainFrameOnly"] = main_frame_only;
                    return self;
                }) } } },
        // macOS 10.10; underPageBackgroundColor macOS 12.
        { "WKWebView", view_class, {},
            {
                { "initWithFrame:configuration:", "@@:{CGRect={CGPoint=dd}{CGSize=dd}}@",
                    function(+[](id self, SEL selector, Rect frame, id configuration) {
                        // self is replaced before anything is recorded, because an initialiser may
                        // return another object than it was sent to, and the records must belong
                        // to the one the backend goes on using.
                        self = world().initialise_view(self, frame);
                        auto& record = received(self, selector);
                        record.objects["configuration"] = configuration;
                        // The list exists from the start, but its currentItem stays null until the
                        // first commit, as for a view that has loaded nothing.
                        record.objects["backForwardList"] = world().make("WKBackForwardList");
                        world().web_view = self;
                        return self;
                    }) },
                { "setNavigationDelegate:", "v@:@", function(+[](id self, SEL selector, id delegate) {
                     received(self, selector).objects["navigationDelegate"] = delegate;
                 }) },
                { "setUIDelegate:", "v@:@", function(+[](id self, SEL selector, id delegate) {
                     received(self, selector).objects["UIDelegate"] = delegate;
                 }) },
                // The request is WebKit's pending one until its load starts or is refused.
                { "loadRequest:", "@@:@", function(+[](id self, SEL selector, id request) -> id {
                     auto& record = received(self, selector);
                     // Nothing loads here: the request is only noted, and the test plays the load
                     // later, for instance with load_requested_url. After two requests loaded_urls
                     // holds both, while pendingURL holds the second. The null result stands for
                     // the WKNavigation.
                     world().loaded_urls.push_back(world().request_url(request));
                     record.objects["pendingURL"] = world().url(world().request_url(request));
                     return nullptr;
                 }) },
                { "evaluateJavaScript:completionHandler:", "v@:@@?",
                    function(+[](id self, SEL selector, id script, BlockLiteral* handler) {
                        received(self, selector);
                        // No script is run, so a completion handler would wait forever for its
                        // call. The check makes a backend that starts to pass one fail here.
                        EXPECT_EQ(handler, nullptr);
                        world().evaluated_scripts.push_back(world().text_of(script));
                    }) },
                { "setUnderPageBackgroundColor:", "v@:@", function(+[](id self, SEL selector, id colour) {
                     auto& record = received(self, selector);
                     // The method is registered whatever version is played, because the classes
                     // are defined once per process while the version can differ between tests.
                     // The version is therefore checked on each call, and an older one leaves the
                     // colour unset.
                     if (world().macos_major_version < 12) {
                         raises("NSInvalidArgumentException",
                             "-[WKWebView setUnderPageBackgroundColor:]: unrecognized selector sent to instance");
                         return;
                     }
                     record.objects["underPageBackgroundColor"] = colour;
                 }) },
                // What the web view of the macOS played has (underPageBackgroundColor macOS 12).
                { "respondsToSelector:", "c@::", function(+[](id self, SEL selector, SEL asked) -> ObjcBool {
                     received(self, selector);
                     // The class does have this method, so the runtime alone would answer yes.
                     // With macos_major_version 11 the answer is no; with 12 the class is asked
                     // and finds it.
                     if (world().macos_major_version < 12 && std::string(sel_getName(asked)) == "setUnderPageBackgroundColor:")
                         return false;
                     return class_respondsToSelector(object_getClass(self), asked);
                 }) },
                // An NSView that takes the keyboard, and the standard edit actions it answers as
                // the first responder (NSResponder's, which WKWebView implements for the page).
                { "acceptsFirstResponder", "C@:", function(+[](id, SEL) -> ObjcBool { return true; }) },
                { "cut:", "v@:@", function(+[](id self, SEL selector, id) { received(self, selector); }) },
                { "copy:", "v@:@", function(+[](id self, SEL selector, id) { received(self, selector); }) },
                { "paste:", "v@:@", function(+[](id self, SEL selector, id) { received(self, selector); }) },
                { "selectAll:", "v@:@", function(+[](id self, SEL selector, id) { received(self, selector); }) },
                { "backForwardList",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["backForwardList"]; }) },
                // WebKit's active URL (PageLoadState::activeURL): the pending request's first, then
                // the provisional load's, and only then the committed page's.
                { "URL", "@@:", function(+[](id self, SEL selector) {
                     auto& record = received(self, selector);
                     // The order of the names is the rule: with a page committed and a new request
                     // pending, the view reports the pending URL. With none of the three set the
                     // answer is null.
                     for (auto const* which : { "pendingURL", "provisionalURL", "committedURL" })
                         if (auto* url = record.objects[which])
                             return url;
                     return static_cast<id>(nullptr);
                 }) },
            } },
        { "WKBackForwardList", object_class, {},
            {
                { "currentItem",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["currentItem"]; }) },
                { "backList",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["backList"]; }) },
                { "forwardList",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["forwardList"]; }) },
            } },
        // macOS 10.10.
        { "WKBackForwardListItem", object_class, {},
            { { "URL", "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["URL"]; }) } } },
        { "WKNavigationAction", object_class, {},
            {
                { "request",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["request"]; }) },
                { "targetFrame",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["targetFrame"]; }) },
            } },
        // macOS 10.10: response an NSURLResponse, canShowMIMEType a BOOL. WebKit hands it to the
        // navigation delegate's webView:decidePolicyForNavigationResponse:decisionHandler:
        // (macOS 10.10), whose block takes a WKNavigationResponsePolicy, an NSInteger.
        { "WKNavigationResponse", object_class, {},
            {
                { "response",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["response"]; }) },
                { "canShowMIMEType", "c@:", function(+[](id self, SEL selector) -> ObjcBool {
                     return received(self, selector).numbers["canShowMIMEType"] != 0;
                 }) },
            } },
        // securityOrigin macOS 10.11.
        { "WKFrameInfo", object_class, {},
            {
                { "isMainFrame", "c@:", function(+[](id self, SEL selector) -> ObjcBool {
                     return received(self, selector).numbers["mainFrame"] != 0;
                 }) },
                { "securityOrigin",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["securityOrigin"]; }) },
            } },
        // macOS 10.11; port 0 for the protocol's own.
        { "WKSecurityOrigin", object_class, {},
            {
                { "protocol",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["protocol"]; }) },
                { "host", "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["host"]; }) },
                { "port", "q@:", function(+[](id self, SEL selector) -> Integer {
                     return static_cast<Integer>(received(self, selector).numbers["port"]);
                 }) },
            } },
        // macOS 10.10; the reply handler's WKScriptMessageHandlerWithReply macOS 11.
        { "WKScriptMessage", object_class, {},
            {
                { "body", "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["body"]; }) },
                { "frameInfo",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["frameInfo"]; }) },
            } },
        // macOS 10.12; the backend reads nothing of it.
        { "WKOpenPanelParameters", object_class, {}, {} },
        // A protocol in WebKit (macOS 10.13), whose objects are of a private class.
        { "WKURLSchemeTask", object_class, {},
            {
                { "request",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["request"]; }) },
                { "didReceiveResponse:", "v@:@", function(+[](id self, SEL selector, id response) {
                     auto& record = received(self, selector);
                     // The check comes before anything is stored, so a refused call leaves the
                     // recorded answer as it was, although its selector is already in the log.
                     if (!scheme_task_takes(record, "didReceiveResponse:"))
                         return;
                     record.objects["response"] = response;
                     record.numbers["responded"] = 1;
                 }) },
                { "didReceiveData:", "v@:@", function(+[](id self, SEL selector, id data) {
                     auto& record = received(self, selector);
                     if (!scheme_task_takes(record, "didReceiveData:"))
                         return;
                     // Data adds up over calls: "ab" and then "cd" leave "abcd", so a test can
                     // compare the whole body however the handler splits it.
                     record.text += world().text_of(data);
                     record.numbers["dataSent"] = 1;
                 }) },
                { "didFinish", "v@:", function(+[](id self, SEL selector) {
                     auto& record = received(self, selector);
                     // Once this is set, any further call on the task raises, a second didFinish
                     // included.
                     if (scheme_task_takes(record, "didFinish"))
                         record.numbers["finished"] = 1;
                 }) },
            } },
    };
}

// GNUstep's NSObject frees an object through dealloc; the object's record goes first. No class
// derives from a stand-in, so the object's own class is the stand-in's. The tests' own root
// stand-ins never send dealloc: they free every object at the test's end.
void dealloc(id self, SEL selector)
{
    // The backend may let go of its last WebKit object after the test's stand-ins have gone.
    if (current_stand_ins)
        current_stand_ins->forget(self);
    objc_super above { self, class_getSuperclass(object_getClass(self)) };
    // The lookup only finds the superclass's implementation; it has to be called through a pointer
    // of its true type. The object is freed there, so nothing may touch self afterwards.
    reinterpret_cast<void (*)(id, SEL)>(reinterpret_cast<shell::cocoa::AnyFunction>(objc_msg_lookup_super(&above, selector)))(
        self, selector);
}

}

WebKitStandIns::WebKitStandIns(const char* object_class, const char* view_class)
{
    static bool defined = false;
    if (!defined) {
        defined = true;
        auto classes = webkit_classes(object_class, view_class);
        for (auto& webkit_class : classes)
            webkit_class.instance_methods.push_back({ "dealloc", "v@:", function(dealloc) });
        // The superclasses named in the table must be registered by now. StandIns sees to that by
        // listing the Foundation and AppKit base ahead of this one, as bases are constructed in
        // the order they are listed.
        define_stand_in_classes(classes);
    }
    // One instance at a time: a second would take over the pointer, and the end of either would
    // clear it for both.
    current_stand_ins = this;
}

WebKitStandIns::~WebKitStandIns()
{
    current_stand_ins = nullptr;
}

WebKitStandIns& WebKitStandIns::current()
{
    if (!current_stand_ins) {
        ADD_FAILURE() << "a WebKit stand-in was sent a message while no test made them";
        // A reference must be returned and there is no object to refer to, so the process ends
        // once the failure has been reported.
        std::abort();
    }
    return *current_stand_ins;
}

id WebKitStandIns::delegate_of(id object, const std::string& property)
{
    // The property is the key the setter stored under, "navigationDelegate" or "UIDelegate". A
    // delegate never set fails the test, yet null is still returned.
    auto* delegate = record_of(object).objects[property];
    EXPECT_NE(delegate, nullptr) << "the backend set no " << property;
    return delegate;
}

namespace {

// Asks a navigation delegate for a policy as WebKit does, with a decision block that must be
// called once at most, and gives what the block was called with.
std::optional<long> policy_asked(id delegate, const char* selector, id web_view, id offered)
{
    std::optional<long> policy;
    int calls = 0;
    // The block writes to locals of this function by reference, so the delegate must decide before
    // the send returns. If it never calls the block, policy stays empty, which callers can tell
    // apart from a refusal.
    auto* decision = make_block<Integer>(std::function<void(Integer)>([&](Integer taken) {
        ++calls;
        policy = taken;
    }));
    send<void, id, id, BlockLiteral*>(delegate, sel_registerName(selector), web_view, offered, decision);
    shell::cocoa::release_block(decision);
    EXPECT_LE(calls, 1) << "the decision handler was called more than once";
    return policy;
}

}

std::optional<long> WebKitStandIns::decide(const std::string& url, Frame frame)
{
    auto* action = make("WKNavigationAction");
    record_of(action).objects["request"] = request(url, std::nullopt);
    // Without a target frame the action's targetFrame reads null, which is how WebKit presents a
    // navigation meant for a new window.
    if (frame != Frame::None) {
        auto* target = make("WKFrameInfo");
        record_of(target).numbers["mainFrame"] = frame == Frame::Main;
        record_of(action).objects["targetFrame"] = target;
    }
    auto policy = policy_asked(delegate_of(web_view, "navigationDelegate"),
        "webView:decidePolicyForNavigationAction:decisionHandler:", web_view, action);
    // 1 is WKNavigationActionPolicyAllow. An empty policy isn't equal to 1 either, so an
    // unanswered question counts as refused. Subframes change neither the allowed nor the pending
    // URL, and a refused link leaves a pending request for another URL in place.
    if (frame == Frame::Main && policy == 1)
        m_allowed_main_frame_url = url;
    // A refused navigation is no longer pending (WebPageProxy::receivedPolicyDecision).
    if (frame == Frame::Main && policy != 1 && text_of(record_of(web_view).objects["pendingURL"]) == url)
        record_of(web_view).objects["pendingURL"] = nullptr;
    return policy;
}

// Only asks: whatever the answer, the view's URLs stay as they are, and the test decides whether a
// commit follows.
std::optional<long> WebKitStandIns::decide_response(const OfferedResponse& offered)
{
    auto* navigation_response = make("WKNavigationResponse");
    record_of(navigation_response).objects["response"] = url_response(offered);
    record_of(navigation_response).numbers["canShowMIMEType"] = offered.can_show_mime_type;
    return policy_asked(delegate_of(web_view, "navigationDelegate"),
        "webView:decidePolicyForNavigationResponse:decisionHandler:", web_view, navigation_response);
}

void WebKitStandIns::start_provisional_load()
{
    auto& view = record_of(web_view);
    // The URL last allowed for the main frame wins over the pending one, because a link the user
    // follows was never requested through loadRequest: and has no pending URL.
    auto provisional = m_allowed_main_frame_url ? *m_allowed_main_frame_url : text_of(view.objects["pendingURL"]);
    // Used up by this load; otherwise the next load without a decision would start with the old
    // URL.
    m_allowed_main_frame_url.reset();
    view.objects["provisionalURL"] = provisional.empty() ? nullptr : url(provisional);
    // The URLs move before the delegate is told, so a backend that asks the view for its URL
    // inside the callback gets the provisional one.
    view.objects["pendingURL"] = nullptr;
    send<void, id, id>(delegate_of(web_view, "navigationDelegate"), sel_registerName("webView:didStartProvisionalNavigation:"),
        web_view, nullptr);
}

void WebKitStandIns::commit(const std::string& committed_url)
{
    auto* address = url(committed_url);
    // References to records stay good while make, url and array add new ones, because StandIns
    // keeps each record behind its own pointer.
    auto& view = record_of(web_view);
    view.objects["committedURL"] = address;
    view.objects["provisionalURL"] = nullptr;
    // The document keeps the scripts that had arrived when it was committed. Later deliveries
    // change scripts_in_web_process but not what this document runs.
    m_document_scripts = scripts_in_web_process;
    auto& list = record_of(view.objects["backForwardList"]);
    // The old current item moves to the history before the new one takes its place. Committing A,
    // B and C leaves A and B in backList, C as currentItem and forwardList empty; the first commit
    // has nothing to move.
    if (auto* previous = list.objects["currentItem"])
        m_history.push_back(previous);
    auto* item = make("WKBackForwardListItem");
    record_of(item).objects["URL"] = address;
    list.objects["currentItem"] = item;
    list.objects["backList"] = array(m_history);
    list.objects["forwardList"] = array({});
    // Sent last, so the delegate finds the committed URL and the back list already up to date.
    send<void, id, id>(
        delegate_of(web_view, "navigationDelegate"), sel_registerName("webView:didCommitNavigation:"), web_view, nullptr);
}

void WebKitStandIns::load_requested_url()
{
    EXPECT_FALSE(loaded_urls.empty()) << "the backend asked for no load";
    // EXPECT_FALSE goes on after a failure, and back() on an empty list is undefined, so the test
    // for empty is repeated.
    if (loaded_urls.empty())
        return;
    // A copy, since the delegate called by decide may request another load and make loaded_urls
    // grow.
    auto url = loaded_urls.back();
    if (decide(url, Frame::Main) != 1)
        return;
    start_provisional_load();
    commit(url);
}

std::string WebKitStandIns::bridge_secret()
{
    // Before the first commit there is no document, so the scripts that have reached the web
    // content process are read instead.
    auto const& scripts = m_document_scripts ? *m_document_scripts : scripts_in_web_process;
    EXPECT_EQ(scripts.size(), 1u) << "the document gets no bridge, or more than one";
    if (scripts.empty())
        return {};
    auto const& source = scripts.back();
    auto start = source.find("const secret = \"");
    EXPECT_NE(start, std::string::npos) << "the bridge holds no secret";
    if (start == std::string::npos)
        return {};
    // Skips the 16 characters up to and including the opening quote. With the source beginning
    // const secret = "abc" the search gives 0, start becomes 16, the closing quote is at 19, and
    // the three characters between are returned.
    start += std::string("const secret = \"").size();
    return source.substr(start, source.find('"', start) - start);
}

std::shared_ptr<Reply> WebKitStandIns::post_message(id body, Frame frame)
{
    auto* controller = record_of(configuration).objects["userContentController"];
    auto* handler = record_of(controller).objects["scriptMessageHandlerWithReply:quillfrost"];
    EXPECT_NE(handler, nullptr) << "no message handler with reply is registered under the bridge's name";
    auto* message = make("WKScriptMessage");
    auto* frame_info = make("WKFrameInfo");
    record_of(frame_info).numbers["mainFrame"] = frame == Frame::Main;
    record_of(message).objects["body"] = body;
    record_of(message).objects["frameInfo"] = frame_info;
    // Shared between the caller and the block, so a handler may answer after this function has
    // returned. Until then calls is 0; a test that expects a late answer drains the main queue and
    // looks again.
    auto reply = std::make_shared<Reply>();
    // WebKit's block is gone once the call returns; a handler that answers later keeps a copy.
    auto reply_block = std::make_unique<StackBlockOfCall<id, id>>([reply, this](id value, id error) {
        ++reply->calls;
        reply->value = text_of(value);
        reply->error_was_nil = error == nullptr;
        reply->on_main_queue = on_main_queue();
    });
    send<void, id, id, BlockLiteral*>(handler, sel_registerName("userContentController:didReceiveScriptMessage:replyHandler:"),
        controller, message, reply_block->get());
    reply_block->end_of_call();
    // The ended block is kept, not freed, so a handler that held on to the bare pointer reaches
    // the ended block and not released memory.
    m_ended_blocks.push_back(std::move(reply_block));
    return reply;
}

std::shared_ptr<Reply> WebKitStandIns::post_message(const std::string& text, Frame frame)
{
    return post_message(string(text), frame);
}

std::shared_ptr<SchemeTaskAnswer> WebKitStandIns::start_scheme_task(const std::string& url, const std::string& main_document_url)
{
    auto* handler = record_of(configuration).objects["urlSchemeHandler:loader"];
    EXPECT_NE(handler, nullptr) << "no scheme handler is registered for loader";
    auto answer = std::make_shared<SchemeTaskAnswer>();
    answer->task = make("WKURLSchemeTask");
    // The request is in place before the handler hears of the task, because it may read it and
    // answer within the call. What it answers gathers in the task's own record, reached through
    // answer->task.
    record_of(answer->task).objects["request"] = request(url, main_document_url);
    m_tasks.push_back(answer);
    send<void, id, id>(handler, sel_registerName("webView:startURLSchemeTask:"), web_view, answer->task);
    return answer;
}

void WebKitStandIns::stop_scheme_task(const SchemeTaskAnswer& answer)
{
    auto* handler = record_of(configuration).objects["urlSchemeHandler:loader"];
    // WebKit marks the task stopped before it tells the handler (WebURLSchemeTask::stop).
    record_of(answer.task).numbers["stopped"] = 1;
    // As the mark is already set, a handler that still answers the task from inside this call, or
    // later, makes scheme_task_takes raise.
    send<void, id, id>(handler, sel_registerName("webView:stopURLSchemeTask:"), web_view, answer.task);
}

id WebKitStandIns::ask_for_new_window(const std::string& url)
{
    // targetFrame is left unset, as for a link that opens a new window. What the delegate returns
    // is passed on, so null means it opened no web view.
    auto* action = make("WKNavigationAction");
    record_of(action).objects["request"] = request(url, std::nullopt);
    return send<id, id, id, id, id>(delegate_of(web_view, "UIDelegate"),
        sel_registerName("webView:createWebViewWithConfiguration:forNavigationAction:windowFeatures:"), web_view, configuration,
        action, nullptr);
}

std::shared_ptr<DialogAnswer> WebKitStandIns::page_asks(
    PageDialogKind kind, const std::string& message, std::optional<std::string> default_text, const AskingFrameInfo& asking)
{
    auto* frame = make("WKFrameInfo");
    record_of(frame).numbers["mainFrame"] = asking.frame == Frame::Main;
    auto* origin = make("WKSecurityOrigin");
    record_of(origin).objects["protocol"] = string(asking.protocol);
    record_of(origin).objects["host"] = string(asking.host);
    record_of(origin).numbers["port"] = static_cast<double>(asking.port);
    record_of(frame).objects["securityOrigin"] = origin;
    // Shared with the completion block, so the dialog may be answered long after this function
    // returns, for instance when the user ends a sheet. A test checks that calls is 0 before and 1
    // after.
    auto answer = std::make_shared<DialogAnswer>();
    auto* ui_delegate = delegate_of(web_view, "UIDelegate");
    // WebKit's completion handlers are heap blocks (makeBlockPtr) that must be called once.
    switch (kind) {
    case PageDialogKind::Alert: {
        auto* completion = make_block<>(std::function<void()>([answer] { ++answer->calls; }));
        send<void, id, id, id, BlockLiteral*>(ui_delegate,
            sel_registerName("webView:runJavaScriptAlertPanelWithMessage:initiatedByFrame:completionHandler:"), web_view,
            string(message), frame, completion);
        // Gives up this function's own hold on the block. A delegate that answers later must have
        // taken its own copy during the send; the same goes for the other three kinds.
        shell::cocoa::release_block(completion);
        break;
    }
    case PageDialogKind::Confirm: {
        auto* completion = make_block<ObjcBool>(std::function<void(ObjcBool)>([answer](ObjcBool confirmed) {
            ++answer->calls;
            answer->confirmed = confirmed != 0;
        }));
        send<void, id, id, id, BlockLiteral*>(ui_delegate,
            sel_registerName("webView:runJavaScriptConfirmPanelWithMessage:initiatedByFrame:completionHandler:"), web_view,
            string(message), frame, completion);
        shell::cocoa::release_block(completion);
        break;
    }
    case PageDialogKind::Prompt: {
        auto* completion = make_block<id>(std::function<void(id)>([answer, this](id text) {
            ++answer->calls;
            // Null is what WebKit expects for a cancelled prompt. It leaves text unset, so a test
            // can tell cancelling from confirming an empty field.
            if (text)
                answer->text = text_of(text);
        }));
        // A prompt without a default passes null, not an empty string, so the backend is shown
        // both forms.
        send<void, id, id, id, id, BlockLiteral*>(ui_delegate,
            sel_registerName("webView:runJavaScriptTextInputPanelWithPrompt:defaultText:initiatedByFrame:completionHandler:"),
            web_view, string(message), default_text ? string(*default_text) : nullptr, frame, completion);
        shell::cocoa::release_block(completion);
        break;
    }
    case PageDialogKind::OpenPanel: {
        auto* completion = make_block<id>(std::function<void(id)>([answer](id files) {
            ++answer->calls;
            // Only whether files were given is kept: null is the answer of a cancelled panel.
            answer->files_nil = files == nullptr;
        }));
        send<void, id, id, id, BlockLiteral*>(ui_delegate,
            sel_registerName("webView:runOpenPanelWithParameters:initiatedByFrame:completionHandler:"), web_view,
            make("WKOpenPanelParameters"), frame, completion);
        shell::cocoa::release_block(completion);
        break;
    }
    }
    return answer;
}

void WebKitStandIns::end_web_content_process()
{
    // Only the delegate is told. The view's URLs, its history and the document's scripts stay as
    // they were, so a reload the backend asks for must be played by the test.
    send<void, id>(
        delegate_of(web_view, "navigationDelegate"), sel_registerName("webViewWebContentProcessDidTerminate:"), web_view);
}

}
