#include "gnustep/gnustep_webkit.hpp"

#include "gnustep/gnustep_messages.hpp"
#include "gnustep/run_loop_main_queue.hpp"
#include "support/cocoa/stand_in_classes.hpp"

#include <algorithm>

namespace quillfrost_hub::testing::gnustep {

using shell::cocoa::Rect;

namespace {

// Set only between the constructor and the start of the destructor, so null tells a late dealloc
// that there is nobody left to ask.
GnustepWebKit* current_gnustep_webkit = nullptr;

// By name: GCC's runtime may hand GNUstep's own calls a typed selector of the same name.
std::map<std::pair<Class, std::string>, IMP>& original_methods()
{
    static std::map<std::pair<Class, std::string>, IMP> originals;
    return originals;
}

// The lookup uses the receiver's exact class, so self must be a direct instance of a class in the
// table; for a subclass `at` throws. Result and Arguments must match the method's real signature,
// because the cast checks nothing.
template <typename Result, typename... Arguments> Result call_original(id self, SEL selector, Arguments... arguments)
{
    auto original = original_methods().at({ object_getClass(self), sel_getName(selector) });
    return reinterpret_cast<Result (*)(id, SEL, Arguments...)>(reinterpret_cast<shell::cocoa::AnyFunction>(original))(
        self, selector, arguments...);
}

void keep_argument(id self, SEL selector, id argument)
{
    GnustepWebKit::current().hold(argument);
    call_original<void>(self, selector, argument);
}

id keep_configuration(id self, SEL selector, Rect frame, id configuration)
{
    GnustepWebKit::current().hold(configuration);
    return call_original<id>(self, selector, frame, configuration);
}

// Only the handler is retained; the scheme string passes through unheld.
void keep_first_of_two(id self, SEL selector, id first, id second)
{
    GnustepWebKit::current().hold(first);
    call_original<void>(self, selector, first, second);
}

void keep_first_of_three(id self, SEL selector, id first, id second, id third)
{
    GnustepWebKit::current().hold(first);
    call_original<void>(self, selector, first, second, third);
}

// WebKit stops every scheme task still open when the web view goes (WKURLSchemeHandler.h:
// webView:stopURLSchemeTask:), through the handler it holds.
void stop_open_tasks_and_dealloc(id self, SEL selector)
{
    // Null once the destructor has begun, so a view freed by its releases goes straight to the
    // original dealloc and no handler is called.
    if (auto* webkit = GnustepWebKit::current_or_none())
        webkit->stop_open_tasks(self);
    // Last, because the view may be gone afterwards and the handler is still given it as an
    // argument.
    call_original<void>(self, selector);
}

// WebKit keeps what the backend hands these methods past the call (the web view its
// configuration, the content controller its user scripts, the task the response it reports to
// the page, the web view the colour it paints); GNUstep frees an object at its last release, so
// the test holds each such argument until its end, then lets the stand-in take it.
struct KeptArgument {
    const char* class_name;
    const char* selector;
    // Must take the same arguments and return the same type as the selector it replaces, since the
    // runtime calls it through an untyped pointer.
    shell::cocoa::AnyFunction keeper;
};
const KeptArgument kept_arguments[] = {
    { "WKWebView", "initWithFrame:configuration:", testing::cocoa::function(keep_configuration) },
    { "WKWebViewConfiguration", "setURLSchemeHandler:forURLScheme:", testing::cocoa::function(keep_first_of_two) },
    { "WKUserContentController",
        "addScriptMessageHandlerWithReply:contentWorld:name:", testing::cocoa::function(keep_first_of_three) },
    { "WKWebView", "dealloc", testing::cocoa::function(stop_open_tasks_and_dealloc) },
    { "WKUserContentController", "addUserScript:", testing::cocoa::function(keep_argument) },
    { "WKURLSchemeTask", "didReceiveResponse:", testing::cocoa::function(keep_argument) },
    { "WKWebView", "setUnderPageBackgroundColor:", testing::cocoa::function(keep_argument) },
};

}

GnustepWebKit::GnustepWebKit()
    : WebKitStandIns("NSObject", "NSView")
{
    current_gnustep_webkit = this;
    // Once per process: the classes outlive each test. A second pass would record the wrappers
    // themselves as originals, and call_original would then recurse without end.
    static bool wrapped = [] {
        for (auto const& kept : kept_arguments) {
            Class of = objc_getClass(kept.class_name);
            SEL selector = sel_registerName(kept.selector);
            original_methods()[{ of, kept.selector }]
                = method_setImplementation(class_getInstanceMethod(of, selector), reinterpret_cast<IMP>(kept.keeper));
        }
        return true;
    }();
    (void)wrapped;
}

GnustepWebKit::~GnustepWebKit()
{
    // Cleared before the releases, which can run a web view's dealloc while m_made is being
    // walked.
    current_gnustep_webkit = nullptr;
    for (auto* object : m_made)
        message(object, "release");
}

id GnustepWebKit::hold(id object)
{
    // Each call adds one retain and one entry, so an object held twice is also released twice. Nil
    // is passed back without being stored.
    if (object)
        m_made.push_back(message<id>(object, "retain"));
    return object;
}

GnustepWebKit& GnustepWebKit::current()
{
    return static_cast<GnustepWebKit&>(WebKitStandIns::current());
}

GnustepWebKit* GnustepWebKit::current_or_none()
{
    return current_gnustep_webkit;
}

void GnustepWebKit::stop_open_tasks(id view)
{
    auto found = m_records.find(configuration);
    // Only the dealloc of the web view under test counts, and only while its configuration still
    // has a record to find the handler in.
    if (view != web_view || found == m_records.end())
        return;
    id handler = found->second->objects["urlSchemeHandler:loader"];
    for (auto* task : m_made) {
        // m_made also holds strings, URLs and other objects without a record; these are passed
        // over.
        auto record = m_records.find(task);
        if (record == m_records.end() || record->second->class_name != "WKURLSchemeTask")
            continue;
        // A task that received only "didReceiveResponse:" is still open and gets stopped; one that
        // also received "didFinish" is skipped, as is one already marked stopped.
        auto const& received = record->second->received;
        bool ended = std::find(received.begin(), received.end(), "didFinish") != received.end()
            || std::find(received.begin(), received.end(), "didFailWithError:") != received.end();
        if (ended || record->second->numbers["stopped"] != 0)
            continue;
        ++tasks_stopped_at_the_end;
        // Marked stopped before the handler hears of it, as WebKit's WebURLSchemeTask::stop does.
        record->second->numbers["stopped"] = 1;
        shell::cocoa::send<void, id, id>(handler, sel_registerName("webView:stopURLSchemeTask:"), view, task);
    }
}

bool GnustepWebKit::is_webkit_object(id object) const
{
    return object && std::string_view(class_getName(object_getClass(object))).starts_with("WK");
}

// Finds or starts the record. Nil or an object of a non-WK class fails the test and aborts, as
// there is no record to return a reference to.
Record& GnustepWebKit::record_of(id object)
{
    auto found = m_records.find(object);
    if (found != m_records.end())
        return *found->second;
    // GNUstep's alloc made it (the backend's alloc of a WebKit class): its record starts now.
    if (!is_webkit_object(object)) {
        ADD_FAILURE() << "a WebKit stand-in asked for the record of GNUstep's "
                      << (object ? class_getName(object_getClass(object)) : "nil");
        std::abort();
    }
    return *m_records.emplace(object, std::make_unique<Record>(Record { .class_name = class_getName(object_getClass(object)) }))
                .first->second;
}

id GnustepWebKit::make(const std::string& class_name)
{
    id object = message<id>(class_name.c_str(), "alloc");
    // Stored without hold: alloc already gave the reference that the destructor releases, and
    // another retain would leak the object.
    m_made.push_back(object);
    record_of(object);
    return object;
}

void GnustepWebKit::forget(id object)
{
    // Records are keyed by address, so one left behind would be taken for that of a later object
    // allocated at the same place.
    m_records.erase(object);
}

id GnustepWebKit::initialise_view(id view, Rect frame)
{
    // The lookup starts at NSView, passing over any initWithFrame: of the view's own class, as a
    // `super` call would.
    objc_super above { view, objc_getClass("NSView") };
    SEL selector = sel_registerName("initWithFrame:");
    auto* method = reinterpret_cast<id (*)(id, SEL, Rect)>(
        reinterpret_cast<shell::cocoa::AnyFunction>(objc_msg_lookup_super(&above, selector)));
    return method(view, selector, frame);
}

id GnustepWebKit::string(const std::string& text)
{
    return hold(ns_string(text));
}

// Nil gives an empty string, a WebKit object its record's text; a Foundation object of any other
// kind than those below fails the test.
std::string GnustepWebKit::text_of(id object)
{
    if (!object)
        return {};
    if (is_webkit_object(object))
        return record_of(object).text;
    auto kind = [object](const char* class_name) {
        return message<unsigned char, Class>(object, "isKindOfClass:", objc_getClass(class_name)) != 0;
    };
    if (kind("NSString"))
        return text_of_string(object);
    if (kind("NSURL"))
        return text_of_string(message<id>(object, "absoluteString"));
    if (kind("NSData"))
        return std::string(
            static_cast<const char*>(message<const void*>(object, "bytes")), message<unsigned long>(object, "length"));
    ADD_FAILURE() << "no text for GNUstep's " << class_getName(object_getClass(object));
    return {};
}

id GnustepWebKit::url(const std::string& text)
{
    // URLWithString: returns nil for text it cannot parse, and hold hands that nil on.
    return hold(message<id, id>("NSURL", "URLWithString:", ns_string(text)));
}

id GnustepWebKit::request(const std::string& url_text, const std::optional<std::string>& main_document_url)
{
    id made = message<id, id>("NSMutableURLRequest", "requestWithURL:", url(url_text));
    if (main_document_url)
        message<void, id>(made, "setMainDocumentURL:", url(*main_document_url));
    return hold(made);
}

std::string GnustepWebKit::request_url(id of_request)
{
    return text_of(message<id>(of_request, "URL"));
}

id GnustepWebKit::array(const std::vector<id>& items)
{
    return hold(message<id, const id*, unsigned long>("NSArray", "arrayWithObjects:count:", items.data(), items.size()));
}

id GnustepWebKit::url_response(const OfferedResponse& offered)
{
    id address = url("https://example.com/offered");
    // No headers at all gives a plain NSURLResponse of unknown length (-1); a present but empty
    // set still gives an HTTP response with status 200.
    if (!offered.http_headers) {
        id plain = message<id, id, id, long, id>(message<id>("NSURLResponse", "alloc"),
            "initWithURL:MIMEType:expectedContentLength:textEncodingName:", address, ns_string("application/octet-stream"), -1l,
            nullptr);
        // The autorelease balances alloc, leaving hold's retain as the one the destructor
        // releases.
        return hold(message<id>(plain, "autorelease"));
    }
    // Filled in step, so that keys[i] belongs to values[i] when the dictionary pairs them by
    // index.
    std::vector<id> keys, values;
    for (auto const& [key, value] : *offered.http_headers) {
        keys.push_back(ns_string(key));
        values.push_back(ns_string(value));
    }
    id fields = message<id, const id*, const id*, unsigned long>(
        "NSDictionary", "dictionaryWithObjects:forKeys:count:", values.data(), keys.data(), values.size());
    id response = message<id, id, long, id, id>(message<id>("NSHTTPURLResponse", "alloc"),
        "initWithURL:statusCode:HTTPVersion:headerFields:", address, 200l, ns_string("HTTP/1.1"), fields);
    return hold(message<id>(response, "autorelease"));
}

bool GnustepWebKit::on_main_queue()
{
    // Asks whether the run loop's queue is serving, not which thread is calling.
    return RunLoopMainQueue::instance().serving();
}

}
