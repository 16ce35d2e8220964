#include "support/cocoa/stand_ins.hpp"

#include "shell/cocoa/foundation.hpp"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

// The Apple interface the Cocoa backend relies on: each class under its Apple name, each method
// under its Apple selector with its documented argument types (Foundation, AppKit and WebKit
// reference, and WebKit's public headers), and the first macOS release that has it.

namespace quillfrost_hub::testing::cocoa {

namespace {

using shell::cocoa::AnyFunction;
using shell::cocoa::call_block;
using shell::cocoa::Integer;
using shell::cocoa::ObjcBool;
using shell::cocoa::Point;
using shell::cocoa::Rect;
using shell::cocoa::send;
using shell::cocoa::Size;
using shell::cocoa::UnsignedInteger;

StandIns* current_stand_ins = nullptr;

struct Method {
    const char* selector;
    const char* types;
    AnyFunction implementation;
};

template <typename Function> AnyFunction function(Function* implementation)
{
    return reinterpret_cast<AnyFunction>(implementation);
}

struct ClassTable {
    const char* name;
    const char* superclass;
    std::vector<Method> class_methods;
    std::vector<Method> instance_methods;
};

StandIns& world()
{
    return StandIns::current();
}

// Every method of a stand-in starts here: the object must still be held by someone.
Record& received(id self, SEL selector)
{
    auto& record = world().record_of(self);
    record.received.push_back(sel_getName(selector));
    EXPECT_GT(record.references, 0) << record.class_name << " got " << sel_getName(selector) << " after its last release";
    return record;
}

id made(id class_object)
{
    return world().make(class_getName(reinterpret_cast<Class>(class_object)));
}

// The path as written in the URL: after the authority, before the query or fragment.
std::string raw_path(const std::string& url)
{
    auto rest = url.substr(url.find(':') + 1);
    if (rest.starts_with("//")) {
        auto path_start = rest.find_first_of("/?#", 2);
        rest = path_start == std::string::npos ? std::string() : rest.substr(path_start);
    }
    return rest.substr(0, rest.find_first_of("?#"));
}

std::vector<ClassTable> class_tables()
{
    return {
        { "NSObject", nullptr,
            {
                { "alloc", "@@:", function(+[](id self, SEL) { return made(self); }) },
            },
            {
                { "init", "@@:", function(+[](id self, SEL selector) {
                     received(self, selector);
                     return self;
                 }) },
                { "retain", "@@:", function(+[](id self, SEL selector) {
                     ++received(self, selector).references;
                     return self;
                 }) },
                { "release", "v@:", function(+[](id self, SEL selector) { --received(self, selector).references; }) },
                { "respondsToSelector:", "c@::", function(+[](id self, SEL selector, SEL asked) -> ObjcBool {
                     received(self, selector);
                     return class_respondsToSelector(object_getClass(self), asked);
                 }) },
                { "isKindOfClass:", "c@:#", function(+[](id self, SEL selector, Class asked) -> ObjcBool {
                     received(self, selector);
                     for (auto* of = object_getClass(self); of; of = class_getSuperclass(of)) {
                         if (of == asked)
                             return true;
                     }
                     return false;
                 }) },
            } },
        // macOS 10.0. The backend makes one around each turn of work it runs on its own.
        { "NSAutoreleasePool", "NSObject", {},
            { { "drain", "v@:", function(+[](id self, SEL selector) { --received(self, selector).references; }) } } },
        { "NSString", "NSObject", { { "stringWithUTF8String:", "@@:r*", function(+[](id self, SEL, const char* text) {
                                         auto* string = made(self);
                                         world().record_of(string).text = text;
                                         return string;
                                     }) } },
            { { "UTF8String",
                "r*@:", function(+[](id self, SEL selector) { return received(self, selector).text.c_str(); }) } } },
        { "NSData", "NSObject",
            { { "dataWithBytes:length:", "@@:r^vQ", function(+[](id self, SEL, const void* bytes, UnsignedInteger length) {
                   auto* data = made(self);
                   world().record_of(data).text.assign(static_cast<const char*>(bytes), length);
                   return data;
               }) } },
            {} },
        { "NSDictionary", "NSObject",
            { { "dictionaryWithObjects:forKeys:count:", "@@:r^@r^@Q",
                function(+[](id self, SEL, const id* objects, const id* keys, UnsignedInteger count) {
                    auto* dictionary = made(self);
                    for (UnsignedInteger index = 0; index < count; ++index)
                        world()
                            .record_of(dictionary)
                            .entries.emplace_back(world().text_of(keys[index]), world().text_of(objects[index]));
                    return dictionary;
                }) } },
            {} },
        { "NSArray", "NSObject", {},
            {
                { "count", "Q@:", function(+[](id self, SEL selector) -> UnsignedInteger {
                     return received(self, selector).items.size();
                 }) },
                { "objectAtIndex:", "@@:Q", function(+[](id self, SEL selector, UnsignedInteger index) {
                     return received(self, selector).items.at(index);
                 }) },
            } },
        { "NSURL", "NSObject",
            // Foundation gives nil for a string that is no URL; the stand-in knows only spaces
            // and the empty string as such.
            { { "URLWithString:", "@@:@", function(+[](id self, SEL, id text) -> id {
                   auto string = world().text_of(text);
                   if (string.empty() || string.find(' ') != std::string::npos)
                       return nullptr;
                   auto* url = made(self);
                   world().record_of(url).text = string;
                   return url;
               }) } },
            { { "absoluteString",
                "@@:", function(+[](id self, SEL selector) { return world().string(received(self, selector).text); }) } } },
        // macOS 10.9; percentEncodedPath the path as written, where path would decode it.
        { "NSURLComponents", "NSObject",
            { { "componentsWithURL:resolvingAgainstBaseURL:", "@@:@c", function(+[](id self, SEL, id url, ObjcBool) {
                   auto* components = made(self);
                   world().record_of(components).text = world().text_of(url);
                   return components;
               }) } },
            { { "percentEncodedPath", "@@:", function(+[](id self, SEL selector) {
                   return world().string(raw_path(received(self, selector).text));
               }) } } },
        { "NSURLRequest", "NSObject", { { "requestWithURL:", "@@:@", function(+[](id self, SEL, id url) {
                                             auto* request = made(self);
                                             world().record_of(request).objects["URL"] = url;
                                             return request;
                                         }) } },
            {
                { "URL", "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["URL"]; }) },
                { "mainDocumentURL",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["mainDocumentURL"]; }) },
            } },
        // macOS 10.2; a response of any scheme, which only NSHTTPURLResponse gives header fields.
        { "NSURLResponse", "NSObject", {}, {} },
        // initWithURL:statusCode:HTTPVersion:headerFields: macOS 10.7; valueForHTTPHeaderField:
        // macOS 10.15, the field's name compared without regard to ASCII case.
        { "NSHTTPURLResponse", "NSURLResponse", {},
            {
                { "initWithURL:statusCode:HTTPVersion:headerFields:", "@@:@q@@",
                    function(+[](id self, SEL selector, id url, Integer status, id version, id headers) {
                        auto& record = received(self, selector);
                        record.objects["URL"] = url;
                        record.numbers["statusCode"] = static_cast<double>(status);
                        record.objects["HTTPVersion"] = version;
                        record.objects["allHeaderFields"] = headers;
                        return self;
                    }) },
                { "valueForHTTPHeaderField:", "@@:@", function(+[](id self, SEL selector, id field) -> id {
                     auto const name = world().text_of(field);
                     auto const same_name = [&name](const std::string& key) {
                         return std::ranges::equal(key, name, [](char a, char b) {
                             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                         });
                     };
                     for (auto const& [key, value] :
                         world().record_of(received(self, selector).objects["allHeaderFields"]).entries)
                         if (same_name(key))
                             return world().string(value);
                     return nullptr;
                 }) },
            } },
        { "NSApplication", "NSObject", { { "sharedApplication", "@@:", function(+[](id self, SEL) {
                                              if (!world().application)
                                                  world().application = made(self);
                                              return world().application;
                                          }) } },
            {
                { "setActivationPolicy:", "c@:q", function(+[](id self, SEL selector, Integer policy) -> ObjcBool {
                     received(self, selector).numbers["activationPolicy"] = static_cast<double>(policy);
                     return true;
                 }) },
                // NSAppearanceCustomization, macOS 10.14.
                { "setAppearance:", "v@:@", function(+[](id self, SEL selector, id appearance) {
                     received(self, selector).objects["appearance"] = appearance;
                 }) },
                { "run", "v@:", function(+[](id self, SEL selector) {
                     received(self, selector);
                     world().run_application();
                 }) },
                { "stop:", "v@:@", function(+[](id self, SEL selector, id) {
                     received(self, selector);
                     world().stop_sent = true;
                 }) },
                { "postEvent:atStart:", "v@:@c", function(+[](id self, SEL selector, id event, ObjcBool) {
                     received(self, selector);
                     if (world().stop_sent && world().record_of(event).numbers["type"] == 15)
                         world().event_posted_after_stop = true;
                 }) },
            } },
        // macOS 10.9; NSAppearanceNameDarkAqua macOS 10.14.
        { "NSAppearance", "NSObject", { { "appearanceNamed:", "@@:@", function(+[](id self, SEL, id name) {
                                             auto* appearance = made(self);
                                             world().record_of(appearance).text = world().text_of(name);
                                             return appearance;
                                         }) } },
            {} },
        { "NSEvent", "NSObject",
            { { "otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:subtype:data1:data2:",
                "@@:Q{CGPoint=dd}Qdq@sqq",
                function(+[](id self, SEL, UnsignedInteger type, Point, UnsignedInteger, double, Integer, id, short, Integer,
                              Integer) {
                    auto* event = made(self);
                    world().record_of(event).numbers["type"] = static_cast<double>(type);
                    return event;
                }) } },
            {} },
        { "NSWindow", "NSObject", {},
            {
                { "initWithContentRect:styleMask:backing:defer:", "@@:{CGRect={CGPoint=dd}{CGSize=dd}}QQc",
                    function(+[](id self, SEL selector, Rect content, UnsignedInteger style, UnsignedInteger backing, ObjcBool) {
                        auto& record = received(self, selector);
                        record.numbers["width"] = content.size.width;
                        record.numbers["height"] = content.size.height;
                        record.numbers["styleMask"] = static_cast<double>(style);
                        record.numbers["backing"] = static_cast<double>(backing);
                        world().window = self;
                        return self;
                    }) },
                { "setReleasedWhenClosed:", "v@:c", function(+[](id self, SEL selector, ObjcBool released) {
                     received(self, selector).numbers["releasedWhenClosed"] = released;
                 }) },
                { "setContentMinSize:", "v@:{CGSize=dd}", function(+[](id self, SEL selector, Size size) {
                     auto& record = received(self, selector);
                     record.numbers["contentMinSize.width"] = size.width;
                     record.numbers["contentMinSize.height"] = size.height;
                 }) },
                { "setTitle:", "v@:@",
                    function(+[](id self, SEL selector, id title) { received(self, selector).objects["title"] = title; }) },
                { "center", "v@:", function(+[](id self, SEL selector) { received(self, selector); }) },
                { "makeKeyAndOrderFront:", "v@:@", function(+[](id self, SEL selector, id) { received(self, selector); }) },
                { "setContentView:", "v@:@",
                    function(+[](id self, SEL selector, id view) { received(self, selector).objects["contentView"] = view; }) },
                // NSWindowDelegate's windowWillClose:, macOS 10.0.
                { "setDelegate:", "v@:@", function(+[](id self, SEL selector, id delegate) {
                     received(self, selector).objects["delegate"] = delegate;
                 }) },
                { "setBackgroundColor:", "v@:@", function(+[](id self, SEL selector, id colour) {
                     received(self, selector).objects["backgroundColor"] = colour;
                 }) },
                { "setOpaque:", "v@:c", function(+[](id self, SEL selector, ObjcBool opaque) {
                     received(self, selector).numbers["opaque"] = opaque;
                 }) },
            } },
        // colorWithSRGBRed:green:blue:alpha: macOS 10.7.
        { "NSColor", "NSObject",
            {
                { "colorWithSRGBRed:green:blue:alpha:", "@@:dddd",
                    function(+[](id self, SEL, double red, double green, double blue, double alpha) {
                        auto* colour = made(self);
                        auto& record = world().record_of(colour);
                        record.numbers = { { "red", red }, { "green", green }, { "blue", blue }, { "alpha", alpha } };
                        return colour;
                    }) },
                { "clearColor", "@@:", function(+[](id self, SEL) {
                     auto* colour = made(self);
                     world().record_of(colour).text = "clear";
                     return colour;
                 }) },
            },
            {} },
        // macOS 10.10; setURLSchemeHandler:forURLScheme: macOS 10.13.
        { "WKWebViewConfiguration", "NSObject", {},
            {
                { "init", "@@:", function(+[](id self, SEL selector) {
                     received(self, selector).objects["userContentController"] = world().make("WKUserContentController");
                     world().configuration = self;
                     return self;
                 }) },
                { "userContentController", "@@:", function(+[](id self, SEL selector) {
                     return received(self, selector).objects["userContentController"];
                 }) },
                { "setURLSchemeHandler:forURLScheme:", "v@:@@", function(+[](id self, SEL selector, id handler, id scheme) {
                     received(self, selector).objects["urlSchemeHandler:" + world().text_of(scheme)] = handler;
                 }) },
            } },
        // macOS 10.10; addScriptMessageHandlerWithReply:contentWorld:name: macOS 11.
        { "WKUserContentController", "NSObject", {},
            {
                { "addScriptMessageHandlerWithReply:contentWorld:name:", "v@:@@@",
                    function(+[](id self, SEL selector, id handler, id world_object, id name) {
                        auto& record = received(self, selector);
                        record.objects["scriptMessageHandlerWithReply:" + world().text_of(name)] = handler;
                        record.objects["contentWorld:" + world().text_of(name)] = world_object;
                    }) },
                { "removeAllUserScripts",
                    "v@:", function(+[](id self, SEL selector) { received(self, selector).items.clear(); }) },
                { "addUserScript:", "v@:@",
                    function(+[](id self, SEL selector, id script) { received(self, selector).items.push_back(script); }) },
            } },
        // macOS 11.
        { "WKContentWorld", "NSObject", { { "pageWorld", "@@:", function(+[](id self, SEL) {
                                               auto* page_world = made(self);
                                               world().record_of(page_world).text = "page";
                                               return page_world;
                                           }) } },
            {} },
        // macOS 10.10.
        { "WKUserScript", "NSObject", {},
            { { "initWithSource:injectionTime:forMainFrameOnly:", "@@:@qc",
                function(+[](id self, SEL selector, id source, Integer injection_time, ObjcBool main_frame_only) {
                    auto& record = received(self, selector);
                    record.text = world().text_of(source);
                    record.numbers["injectionTime"] = static_cast<double>(injection_time);
                    record.numbers["forMainFrameOnly"] = main_frame_only;
                    return self;
                }) } } },
        // macOS 10.10; underPageBackgroundColor macOS 12.
        { "WKWebView", "NSObject", {},
            {
                { "initWithFrame:configuration:", "@@:{CGRect={CGPoint=dd}{CGSize=dd}}@",
                    function(+[](id self, SEL selector, Rect, id configuration) {
                        auto& record = received(self, selector);
                        record.objects["configuration"] = configuration;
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
                { "loadRequest:", "@@:@", function(+[](id self, SEL selector, id request) -> id {
                     received(self, selector);
                     world().loaded_urls.push_back(world().text_of(world().record_of(request).objects["URL"]));
                     return nullptr;
                 }) },
                { "evaluateJavaScript:completionHandler:", "v@:@@?",
                    function(+[](id self, SEL selector, id script, BlockLiteral* handler) {
                        received(self, selector);
                        EXPECT_EQ(handler, nullptr);
                        world().evaluated_scripts.push_back(world().text_of(script));
                    }) },
                { "setUnderPageBackgroundColor:", "v@:@", function(+[](id self, SEL selector, id colour) {
                     received(self, selector).objects["underPageBackgroundColor"] = colour;
                 }) },
                { "backForwardList",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["backForwardList"]; }) },
                { "URL", "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["URL"]; }) },
            } },
        { "WKBackForwardList", "NSObject", {},
            {
                { "currentItem",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["currentItem"]; }) },
                { "backList",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["backList"]; }) },
                { "forwardList",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["forwardList"]; }) },
            } },
        { "WKBackForwardListItem", "NSObject", {}, {} },
        { "WKNavigationAction", "NSObject", {},
            {
                { "request",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["request"]; }) },
                { "targetFrame",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["targetFrame"]; }) },
            } },
        // macOS 10.10: response an NSURLResponse, canShowMIMEType a BOOL. WebKit hands it to the
        // navigation delegate's webView:decidePolicyForNavigationResponse:decisionHandler:
        // (macOS 10.10), whose block takes a WKNavigationResponsePolicy, an NSInteger.
        { "WKNavigationResponse", "NSObject", {},
            {
                { "response",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["response"]; }) },
                { "canShowMIMEType", "c@:", function(+[](id self, SEL selector) -> ObjcBool {
                     return received(self, selector).numbers["canShowMIMEType"] != 0;
                 }) },
            } },
        { "WKFrameInfo", "NSObject", {}, { { "isMainFrame", "c@:", function(+[](id self, SEL selector) -> ObjcBool {
                                                return received(self, selector).numbers["mainFrame"] != 0;
                                            }) } } },
        // macOS 10.10; the reply handler's WKScriptMessageHandlerWithReply macOS 11.
        { "WKScriptMessage", "NSObject", {},
            {
                { "body", "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["body"]; }) },
                { "frameInfo",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["frameInfo"]; }) },
            } },
        // A protocol in WebKit (macOS 10.13), whose objects are of a private class.
        { "WKURLSchemeTask", "NSObject", {},
            {
                { "request",
                    "@@:", function(+[](id self, SEL selector) { return received(self, selector).objects["request"]; }) },
                { "didReceiveResponse:", "v@:@", function(+[](id self, SEL selector, id response) {
                     received(self, selector).objects["response"] = response;
                 }) },
                { "didReceiveData:", "v@:@",
                    function(+[](id self, SEL selector, id data) { received(self, selector).text += world().text_of(data); }) },
                { "didFinish", "v@:", function(+[](id self, SEL selector) { received(self, selector); }) },
            } },
    };
}

void define_stand_in_classes()
{
    static bool defined = false;
    if (defined)
        return;
    defined = true;
    for (auto const& table : class_tables()) {
        Class made_class = objc_allocateClassPair(table.superclass ? objc_getClass(table.superclass) : Nil, table.name, 0);
        // GCC's runtime lays out a root class's instances from its variables alone: the class
        // pointer every object starts with is one of them, as in Apple's NSObject.
        if (!table.superclass)
            class_addIvar(made_class, "isa", sizeof(Class), 3, "#");
        for (auto const& method : table.class_methods)
            class_addMethod(object_getClass(reinterpret_cast<id>(made_class)), sel_registerName(method.selector),
                reinterpret_cast<IMP>(method.implementation), method.types);
        for (auto const& method : table.instance_methods)
            class_addMethod(
                made_class, sel_registerName(method.selector), reinterpret_cast<IMP>(method.implementation), method.types);
        objc_registerClassPair(made_class);
    }
}

id array_of(const std::vector<id>& items)
{
    auto* array = world().make("NSArray");
    world().record_of(array).items = items;
    return array;
}

}

StandIns::StandIns()
{
    define_stand_in_classes();
    shell::cocoa::unknown_selector_handler = [](const char* class_name, const char* selector) {
        ADD_FAILURE() << "the stand-in " << class_name << " does not know the selector " << selector;
    };
    current_stand_ins = this;
}

StandIns::~StandIns()
{
    m_queue.drain();
    current_stand_ins = nullptr;
    shell::cocoa::unknown_selector_handler = nullptr;
    for (auto& [object, record] : m_records)
        object_dispose(object);
}

StandIns& StandIns::current()
{
    if (!current_stand_ins) {
        ADD_FAILURE() << "a stand-in was sent a message while no test made them";
        std::abort();
    }
    return *current_stand_ins;
}

Record& StandIns::record_of(id object)
{
    auto found = m_records.find(object);
    if (found == m_records.end()) {
        ADD_FAILURE() << "an object the stand-ins did not make: " << (object ? class_getName(object_getClass(object)) : "nil");
        std::abort();
    }
    return *found->second;
}

id StandIns::make(const std::string& class_name)
{
    Class of = objc_getClass(class_name.c_str());
    EXPECT_NE(of, Nil) << "no stand-in class " << class_name;
    id object = class_createInstance(of, 0);
    m_records.emplace(object, std::make_unique<Record>(Record { .class_name = class_name }));
    return object;
}

id StandIns::string(const std::string& text)
{
    auto* made_string = make("NSString");
    record_of(made_string).text = text;
    return made_string;
}

std::string StandIns::text_of(id object)
{
    return object ? record_of(object).text : std::string();
}

id StandIns::delegate_of(id object, const std::string& property)
{
    auto* delegate = record_of(object).objects[property];
    EXPECT_NE(delegate, nullptr) << "the backend set no " << property;
    return delegate;
}

void StandIns::run_application()
{
    for (;;) {
        m_queue.drain();
        if (stop_sent && event_posted_after_stop)
            break;
        if (user_steps.empty()) {
            ADD_FAILURE() << "NSApplication's run never stopped";
            break;
        }
        auto step = std::move(user_steps.front());
        user_steps.pop_front();
        step();
    }
    run_returned = true;
}

namespace {

// Asks a navigation delegate for a policy as WebKit does, with a decision block that must be
// called once at most, and gives what the block was called with.
std::optional<long> policy_asked(id delegate, const char* selector, id web_view, id offered)
{
    std::optional<long> policy;
    int calls = 0;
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

std::optional<long> StandIns::decide(const std::string& url, Frame frame)
{
    auto* request = make("NSURLRequest");
    auto* address = make("NSURL");
    record_of(address).text = url;
    record_of(request).objects["URL"] = address;
    auto* action = make("WKNavigationAction");
    record_of(action).objects["request"] = request;
    if (frame != Frame::None) {
        auto* target = make("WKFrameInfo");
        record_of(target).numbers["mainFrame"] = frame == Frame::Main;
        record_of(action).objects["targetFrame"] = target;
    }
    return policy_asked(delegate_of(web_view, "navigationDelegate"),
        "webView:decidePolicyForNavigationAction:decisionHandler:", web_view, action);
}

std::optional<long> StandIns::decide_response(const OfferedResponse& offered)
{
    auto* response = make(offered.http_headers ? "NSHTTPURLResponse" : "NSURLResponse");
    if (offered.http_headers) {
        auto* headers = make("NSDictionary");
        record_of(headers).entries = *offered.http_headers;
        record_of(response).objects["allHeaderFields"] = headers;
    }
    auto* navigation_response = make("WKNavigationResponse");
    record_of(navigation_response).objects["response"] = response;
    record_of(navigation_response).numbers["canShowMIMEType"] = offered.can_show_mime_type;
    return policy_asked(delegate_of(web_view, "navigationDelegate"),
        "webView:decidePolicyForNavigationResponse:decisionHandler:", web_view, navigation_response);
}

void StandIns::start_provisional_load()
{
    send<void, id, id>(delegate_of(web_view, "navigationDelegate"), sel_registerName("webView:didStartProvisionalNavigation:"),
        web_view, nullptr);
}

void StandIns::commit(const std::string& url)
{
    auto* address = make("NSURL");
    record_of(address).text = url;
    auto& view = record_of(web_view);
    view.objects["URL"] = address;
    auto& list = record_of(view.objects["backForwardList"]);
    if (auto* previous = list.objects["currentItem"])
        m_history.push_back(previous);
    list.objects["currentItem"] = make("WKBackForwardListItem");
    list.objects["backList"] = array_of(m_history);
    list.objects["forwardList"] = array_of({});
    send<void, id, id>(
        delegate_of(web_view, "navigationDelegate"), sel_registerName("webView:didCommitNavigation:"), web_view, nullptr);
}

void StandIns::load_requested_url()
{
    EXPECT_FALSE(loaded_urls.empty()) << "the backend asked for no load";
    if (loaded_urls.empty())
        return;
    auto url = loaded_urls.back();
    if (decide(url, Frame::Main) != 1)
        return;
    start_provisional_load();
    commit(url);
}

std::string StandIns::bridge_secret()
{
    auto* controller = record_of(configuration).objects["userContentController"];
    auto const& scripts = record_of(controller).items;
    EXPECT_EQ(scripts.size(), 1u) << "the next document gets no bridge, or more than one";
    if (scripts.empty())
        return {};
    auto const& source = record_of(scripts.back()).text;
    auto start = source.find("const secret = \"");
    EXPECT_NE(start, std::string::npos) << "the bridge holds no secret";
    if (start == std::string::npos)
        return {};
    start += std::string("const secret = \"").size();
    return source.substr(start, source.find('"', start) - start);
}

std::shared_ptr<Reply> StandIns::post_message(id body, Frame frame)
{
    auto* controller = record_of(configuration).objects["userContentController"];
    auto* handler = record_of(controller).objects["scriptMessageHandlerWithReply:quillfrost"];
    EXPECT_NE(handler, nullptr) << "no message handler with reply is registered under the bridge's name";
    auto* message = make("WKScriptMessage");
    auto* frame_info = make("WKFrameInfo");
    record_of(frame_info).numbers["mainFrame"] = frame == Frame::Main;
    record_of(message).objects["body"] = body;
    record_of(message).objects["frameInfo"] = frame_info;
    auto reply = std::make_shared<Reply>();
    auto* reply_block = make_block<id, id>(std::function<void(id, id)>([reply, this](id value, id error) {
        ++reply->calls;
        reply->value = text_of(value);
        reply->error_was_nil = error == nullptr;
        reply->on_main_queue = m_queue.is_main_thread() && m_queue.draining();
    }));
    send<void, id, id, BlockLiteral*>(handler, sel_registerName("userContentController:didReceiveScriptMessage:replyHandler:"),
        controller, message, reply_block);
    // WebKit lets go of its own reference once the call returns; a handler that answers later
    // keeps a copy.
    shell::cocoa::release_block(reply_block);
    return reply;
}

std::shared_ptr<Reply> StandIns::post_message(const std::string& text, Frame frame)
{
    return post_message(string(text), frame);
}

std::shared_ptr<SchemeTaskAnswer> StandIns::start_scheme_task(const std::string& url, const std::string& main_document_url)
{
    auto* handler = record_of(configuration).objects["urlSchemeHandler:loader"];
    EXPECT_NE(handler, nullptr) << "no scheme handler is registered for loader";
    auto* request = make("NSURLRequest");
    auto* address = make("NSURL");
    record_of(address).text = url;
    auto* main_document = make("NSURL");
    record_of(main_document).text = main_document_url;
    record_of(request).objects["URL"] = address;
    record_of(request).objects["mainDocumentURL"] = main_document;
    auto answer = std::make_shared<SchemeTaskAnswer>();
    answer->task = make("WKURLSchemeTask");
    record_of(answer->task).objects["request"] = request;
    m_tasks.push_back(answer);
    send<void, id, id>(handler, sel_registerName("webView:startURLSchemeTask:"), web_view, answer->task);
    return answer;
}

void StandIns::stop_scheme_task(const SchemeTaskAnswer& answer)
{
    auto* handler = record_of(configuration).objects["urlSchemeHandler:loader"];
    send<void, id, id>(handler, sel_registerName("webView:stopURLSchemeTask:"), web_view, answer.task);
}

id StandIns::ask_for_new_window(const std::string& url)
{
    auto* action = make("WKNavigationAction");
    auto* request = make("NSURLRequest");
    auto* address = make("NSURL");
    record_of(address).text = url;
    record_of(request).objects["URL"] = address;
    record_of(action).objects["request"] = request;
    return send<id, id, id, id, id>(delegate_of(web_view, "UIDelegate"),
        sel_registerName("webView:createWebViewWithConfiguration:forNavigationAction:windowFeatures:"), web_view, configuration,
        action, nullptr);
}

void StandIns::close_window()
{
    send<void, id>(delegate_of(window, "delegate"), sel_registerName("windowWillClose:"), nullptr);
}

}

// GCC's Objective-C runtime keeps the method lists and selector names it allocates for classes
// made at run time where LeakSanitizer cannot follow them; what it holds lives as long as the
// classes, which is the whole test run.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libobjc.so\n";
}
