/*
 * Plays Foundation and AppKit for the Cocoa backend with classes registered in the Objective-C
 * runtime, whose methods write what they are sent into one Record per object. The StandIns a test
 * makes owns the records, and the methods reach it through a global pointer, so it has to exist
 * before the first message. Factory methods create object and record together through make, while
 * instance methods log through received. Tests read the records, or play the user through
 * user_steps, end_sheet and close_window. Objects are disposed only when the StandIns ends, so a
 * message after the last release still finds its record.
 */
#include "support/cocoa/stand_ins.hpp"

#include "shell/cocoa/foundation.hpp"
#include "support/cocoa/stand_in_classes.hpp"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <set>

// The Foundation and AppKit interface the Cocoa backend relies on: each class under its Apple
// name, each method under its Apple selector with its documented argument types (Foundation and
// AppKit reference), and the first macOS release that has it. WebKit's stand on these.

namespace quillfrost_hub::testing::cocoa {

namespace {

using shell::cocoa::Integer;
using shell::cocoa::ObjcBool;
using shell::cocoa::Point;
using shell::cocoa::Rect;
using shell::cocoa::send;
using shell::cocoa::Size;
using shell::cocoa::UnsignedInteger;

// The method implementations are plain functions that can capture nothing, so this pointer is
// their only way to the running test's records.
StandIns* current_stand_ins = nullptr;

StandIns& world()
{
    return StandIns::current();
}

// Every method of a stand-in starts here: the object must still be held by someone.
Record& received(id self, SEL selector)
{
    auto& record = world().record_of(self);
    record.received.push_back(sel_getName(selector));
    // Checked before the caller changes the count: the release that takes it from 1 to 0 passes,
    // and the next message, a second release included, fails here.
    EXPECT_GT(record.references, 0) << record.class_name << " got " << sel_getName(selector) << " after its last release";
    return record;
}

// class_object is the class that got the message, not the one that implements it: NSWindow
// inherits alloc from NSObject, and its alloc still makes an NSWindow.
id made(id class_object)
{
    return world().make(class_getName(reinterpret_cast<Class>(class_object)));
}

// The path as written in the URL: after the authority, before the query or fragment.
std::string raw_path(const std::string& url)
{
    // Skips the scheme. In text without a colon, npos + 1 wraps to 0 and the whole text is taken.
    auto rest = url.substr(url.find(':') + 1);
    if (rest.starts_with("//")) {
        auto path_start = rest.find_first_of("/?#", 2);
        rest = path_start == std::string::npos ? std::string() : rest.substr(path_start);
    }
    return rest.substr(0, rest.find_first_of("?#"));
}

std::vector<StandInClass> foundation_and_appkit_classes()
{
    // A type string gives the return type, then receiver and selector, then the arguments: "v@:Q"
    // returns nothing and takes one unsigned 64-bit number. Each has to agree with the function
    // beside it. The plus turns a lambda without captures into a function pointer, which
    // function() needs to deduce its parameter.
    return {
        { "NSObject", nullptr,
            {
                { "alloc", "@@:", function(+[](id self, SEL) { return made(self); }) },
            },
            {
                { "init", "@@:", function(+[](id self, SEL selector) {
                     // Gives back the object alloc made, so everything sent before and after init
                     // lands in one record.
                     received(self, selector);
                     return self;
                 }) },
                { "retain", "@@:", function(+[](id self, SEL selector) {
                     // received checks the old count first, so retaining an object already at 0 is
                     // reported and cannot quietly bring it back.
                     ++received(self, selector).references;
                     return self;
                 }) },
                { "release", "v@:", function(+[](id self, SEL selector) { --received(self, selector).references; }) },
                { "respondsToSelector:", "c@::", function(+[](id self, SEL selector, SEL asked) -> ObjcBool {
                     received(self, selector);
                     // Searches the superclasses too, so the answer follows the tables: a selector
                     // added to or taken from a class here changes which way a caller that asks
                     // first will go.
                     return class_respondsToSelector(object_getClass(self), asked);
                 }) },
                { "isKindOfClass:", "c@:#", function(+[](id self, SEL selector, Class asked) -> ObjcBool {
                     received(self, selector);
                     // Climbs from the object's own class until the root's superclass, Nil, ends
                     // the loop. An NSHTTPURLResponse is thus also an NSURLResponse, while a plain
                     // NSURLResponse answers false when asked about NSHTTPURLResponse.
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
                                         // The record takes its own copy of the characters, so the
                                         // caller's buffer may go away after the call. text must
                                         // not be null.
                                         auto* string = made(self);
                                         world().record_of(string).text = text;
                                         return string;
                                     }) } },
            { { "UTF8String",
                "r*@:", function(+[](id self, SEL selector) { return received(self, selector).text.c_str(); }) } } },
        { "NSData", "NSObject",
            { { "dataWithBytes:length:", "@@:r^vQ", function(+[](id self, SEL, const void* bytes, UnsignedInteger length) {
                   auto* data = made(self);
                   // Copies by length and not up to a terminator, so zero bytes inside the data
                   // are kept.
                   world().record_of(data).text.assign(static_cast<const char*>(bytes), length);
                   return data;
               }) } },
            {} },
        { "NSDictionary", "NSObject",
            { { "dictionaryWithObjects:forKeys:count:", "@@:r^@r^@Q",
                function(+[](id self, SEL, const id* objects, const id* keys, UnsignedInteger count) {
                    // Keeps only the text of keys and values, in the order given and with repeated
                    // keys, not the objects. Keys that differ in case alone therefore stay apart,
                    // and the check in the NSHTTPURLResponse initialiser can see them.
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
                     // at throws for an index equal to count or beyond, so a loop that runs one
                     // too far does not read past the items.
                     return received(self, selector).items.at(index);
                 }) },
            } },
        { "NSURL", "NSObject",
            // Foundation gives nil for a string that is no URL; the stand-in knows only spaces
            // and the empty string as such.
            { { "URLWithString:", "@@:@", function(+[](id self, SEL, id text) -> id {
                   // text_of turns nil into an empty string, so a nil argument gives a nil URL as
                   // well.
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
                   // Holds the whole URL text; the path is cut out only when percentEncodedPath is
                   // asked for.
                   auto* components = made(self);
                   world().record_of(components).text = world().text_of(url);
                   return components;
               }) } },
            { { "percentEncodedPath", "@@:", function(+[](id self, SEL selector) {
                   return world().string(raw_path(received(self, selector).text));
               }) } } },
        { "NSURLRequest", "NSObject", { { "requestWithURL:", "@@:@", function(+[](id self, SEL, id url) {
                                             auto* request = made(self);
                                             // Keeps the NSURL object itself, so URL hands back
                                             // the same object. No mainDocumentURL is stored here;
                                             // StandIns::request can make a request that has one.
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
                // HTTP's field names are compared without regard to case: of two names that differ
                // only in case Foundation keeps one, and does not say which.
                { "initWithURL:statusCode:HTTPVersion:headerFields:", "@@:@q@@",
                    function(+[](id self, SEL selector, id url, Integer status, id version, id headers) {
                        auto& record = received(self, selector);
                        std::set<std::string> names;
                        for (auto const& [name, value] : world().record_of(headers).entries) {
                            // Lowered through unsigned char because tolower is undefined for
                            // negative values. "X-Id" and "x-id" both become "x-id", so the second
                            // insert reports false and the test fails.
                            std::string lower;
                            for (unsigned char c : name)
                                lower += static_cast<char>(std::tolower(c));
                            EXPECT_TRUE(names.insert(lower).second)
                                << "two header fields named " << name
                                << ": Foundation keeps one of them, which one it does not say";
                        }
                        record.objects["URL"] = url;
                        record.numbers["statusCode"] = static_cast<double>(status);
                        record.objects["HTTPVersion"] = version;
                        // The same key that StandIns::url_response fills and
                        // valueForHTTPHeaderField: reads, so responses made either way answer
                        // alike.
                        record.objects["allHeaderFields"] = headers;
                        return self;
                    }) },
                { "valueForHTTPHeaderField:", "@@:@", function(+[](id self, SEL selector, id field) -> id {
                     auto const name = world().text_of(field);
                     // equal also compares the lengths: "content-type" matches "Content-Type" but
                     // not "Content-Types".
                     auto const same_name = [&name](const std::string& key) {
                         return std::ranges::equal(key, name, [](char a, char b) {
                             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                         });
                     };
                     // Needs a header dictionary on the response, as record_of aborts for nil. The
                     // first matching field wins.
                     for (auto const& [key, value] :
                         world().record_of(received(self, selector).objects["allHeaderFields"]).entries)
                         if (same_name(key))
                             return world().string(value);
                     // nil tells a missing field from one with an empty value, which gives an
                     // NSString with empty text.
                     return nullptr;
                 }) },
            } },
        { "NSApplication", "NSObject", { { "sharedApplication", "@@:", function(+[](id self, SEL) {
                                              // Made on first use and then shared, so the
                                              // delegate, the menus and the run and stop messages
                                              // all meet in one record.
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
                     // Stores the bare pointer. The setters in these tables take no reference, so
                     // the count shows what the backend itself retained and released.
                     received(self, selector).objects["appearance"] = appearance;
                 }) },
                { "run", "v@:", function(+[](id self, SEL selector) {
                     received(self, selector);
                     // Blocks as AppKit's run does: the backend's code after run goes on only once
                     // run_application has left its loop.
                     world().run_application();
                 }) },
                { "stop:", "v@:@", function(+[](id self, SEL selector, id) {
                     received(self, selector);
                     // Only sets a flag, which run_application looks at after a drain. As in
                     // AppKit, stop: alone does not end run: an event has to follow it.
                     world().stop_sent = true;
                 }) },
                { "postEvent:atStart:", "v@:@c", function(+[](id self, SEL selector, id event, ObjcBool) {
                     received(self, selector);
                     // The order matters: an event posted before stop: leaves the flag unset and
                     // run goes on, and so does one of another type than 15.
                     if (world().stop_sent && world().record_of(event).numbers["type"] == 15)
                         world().event_posted_after_stop = true;
                 }) },
                // The delegate's applicationShouldTerminate:, macOS 10.0.
                { "setDelegate:", "v@:@", function(+[](id self, SEL selector, id delegate) {
                     received(self, selector).objects["delegate"] = delegate;
                 }) },
                { "setMainMenu:", "v@:@",
                    function(+[](id self, SEL selector, id menu) { received(self, selector).objects["mainMenu"] = menu; }) },
                { "setWindowsMenu:", "v@:@",
                    function(+[](id self, SEL selector, id menu) { received(self, selector).objects["windowsMenu"] = menu; }) },
            } },
        // macOS 10.0; what the main menu holds is shown against GNUstep's own.
        { "NSMenu", "NSObject", {},
            {
                { "initWithTitle:", "@@:@", function(+[](id self, SEL selector, id title) {
                     received(self, selector).objects["title"] = title;
                     return self;
                 }) },
                { "addItem:", "v@:@",
                    function(+[](id self, SEL selector, id item) { received(self, selector).items.push_back(item); }) },
            } },
        { "NSMenuItem", "NSObject", { { "separatorItem", "@@:", function(+[](id self, SEL) { return made(self); }) } },
            {
                { "initWithTitle:action:keyEquivalent:", "@@:@:@", function(+[](id self, SEL selector, id title, SEL, id key) {
                     // Title and key equivalent are kept for the test; the action selector is
                     // dropped.
                     auto& record = received(self, selector);
                     record.objects["title"] = title;
                     record.objects["keyEquivalent"] = key;
                     return self;
                 }) },
                { "setKeyEquivalentModifierMask:", "v@:Q", function(+[](id self, SEL selector, UnsignedInteger mask) {
                     // numbers holds doubles, which keep whole numbers exactly up to 2^53, so a
                     // mask such as 1 << 20 reads back unchanged.
                     received(self, selector).numbers["keyEquivalentModifierMask"] = static_cast<double>(mask);
                 }) },
                { "setSubmenu:", "v@:@",
                    function(+[](id self, SEL selector, id menu) { received(self, selector).objects["submenu"] = menu; }) },
            } },
        // beginActivityWithOptions:reason: and endActivity: macOS 10.9.
        { "NSProcessInfo", "NSObject", { { "processInfo", "@@:", function(+[](id self, SEL) {
                                              // One shared object, so the beginning and the end of
                                              // an activity are found in the same record.
                                              if (!world().process_info)
                                                  world().process_info = made(self);
                                              return world().process_info;
                                          }) } },
            {
                // The activity is an object the caller holds and hands back to endActivity:.
                { "beginActivityWithOptions:reason:", "@@:Q@", function(+[](id self, SEL selector, uint64_t options, id reason) {
                     // This reference stays good across the make below: m_records holds each
                     // Record behind a unique_ptr, so adding an entry moves no Record.
                     auto& record = received(self, selector);
                     auto* activity = world().make("NSObject");
                     world().record_of(activity).numbers["options"] = static_cast<double>(options);
                     world().record_of(activity).objects["reason"] = reason;
                     // items lists every activity begun, in order, while "ended" holds only the
                     // last one handed back. With two begun and both ended, items has two entries
                     // and "ended" names the later end.
                     record.items.push_back(activity);
                     return activity;
                 }) },
                { "endActivity:", "v@:@",
                    function(+[](id self, SEL selector, id activity) { received(self, selector).objects["ended"] = activity; }) },
            } },
        // macOS 10.9; NSAppearanceNameDarkAqua macOS 10.14.
        { "NSAppearance", "NSObject", { { "appearanceNamed:", "@@:@", function(+[](id self, SEL, id name) {
                                             auto* appearance = made(self);
                                             // The name is all that tells one appearance from
                                             // another, so a test checks it with text_of on the
                                             // object given to setAppearance:.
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
                    // Only the type is kept, which postEvent:atStart: reads to decide whether the
                    // event can end run.
                    world().record_of(event).numbers["type"] = static_cast<double>(type);
                    return event;
                }) } },
            {} },
        { "NSWindow", "NSObject", {},
            {
                { "initWithContentRect:styleMask:backing:defer:", "@@:{CGRect={CGPoint=dd}{CGSize=dd}}QQc",
                    function(+[](id self, SEL selector, Rect content, UnsignedInteger style, UnsignedInteger backing, ObjcBool) {
                        // The size is recorded and the origin is not, so a test cannot check where
                        // the window was first placed.
                        auto& record = received(self, selector);
                        record.numbers["width"] = content.size.width;
                        record.numbers["height"] = content.size.height;
                        record.numbers["styleMask"] = static_cast<double>(style);
                        record.numbers["backing"] = static_cast<double>(backing);
                        // The window initialised last becomes the hub's window: sheets are checked
                        // against it and close_window closes it. A second window made by the
                        // backend would take its place.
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
                { "makeFirstResponder:", "c@:@", function(+[](id self, SEL selector, id responder) -> ObjcBool {
                     // Answers yes for each responder, so a refusal by the view cannot be played
                     // here.
                     received(self, selector).objects["firstResponder"] = responder;
                     return true;
                 }) },
            } },
        // macOS 10.3; beginSheetModalForWindow:completionHandler: macOS 10.9, whose handler takes
        // an NSModalResponse (NSAlertFirstButtonReturn 1000 for the first button added). AppKit
        // copies the handler and calls it once when the user ends the sheet.
        { "NSAlert", "NSObject", {},
            {
                { "setMessageText:", "v@:@",
                    function(+[](id self, SEL selector, id text) { received(self, selector).objects["messageText"] = text; }) },
                { "setInformativeText:", "v@:@", function(+[](id self, SEL selector, id text) {
                     received(self, selector).objects["informativeText"] = text;
                 }) },
                { "addButtonWithTitle:", "@@:@", function(+[](id self, SEL selector, id title) -> id {
                     auto& record = received(self, selector);
                     // Buttons are kept in the order added, which is the order AppKit numbers its
                     // answers in: the first entry is answered by 1000, the second by 1001. No
                     // button object is made, and the caller gets nil.
                     record.entries.emplace_back("button", world().text_of(title));
                     return nullptr;
                 }) },
                { "setAccessoryView:", "v@:@",
                    function(+[](id self, SEL selector, id view) { received(self, selector).objects["accessoryView"] = view; }) },
                { "beginSheetModalForWindow:completionHandler:", "v@:@@?",
                    function(+[](id self, SEL selector, id window, BlockLiteral* handler) {
                        received(self, selector);
                        EXPECT_EQ(window, world().window) << "the sheet is not on the hub's window";
                        // The handler may be a block on the caller's stack, gone once this method
                        // returns, so a copy is kept until end_sheet calls and releases it. The
                        // alert is held without a reference: if the backend releases it too early,
                        // its next message fails in received.
                        world().sheets.push_back({ self, shell::cocoa::copy_block(handler) });
                    }) },
            } },
        // textFieldWithString: macOS 10.12; setFrame: NSView's, macOS 10.0.
        { "NSTextField", "NSObject", { { "textFieldWithString:", "@@:@", function(+[](id self, SEL, id text) {
                                            auto* field = made(self);
                                            // Starts as the text the backend offers; end_sheet
                                            // overwrites it with what the user types, and
                                            // stringValue reads whichever is there.
                                            world().record_of(field).text = world().text_of(text);
                                            return field;
                                        }) } },
            {
                { "setFrame:", "v@:{CGRect={CGPoint=dd}{CGSize=dd}}", function(+[](id self, SEL selector, Rect frame) {
                     auto& record = received(self, selector);
                     // Width and height only: the frame's origin is not recorded.
                     record.numbers["width"] = frame.size.width;
                     record.numbers["height"] = frame.size.height;
                 }) },
                { "stringValue",
                    "@@:", function(+[](id self, SEL selector) { return world().string(received(self, selector).text); }) },
            } },
        // colorWithSRGBRed:green:blue:alpha: macOS 10.7.
        { "NSColor", "NSObject",
            {
                { "colorWithSRGBRed:green:blue:alpha:", "@@:dddd",
                    function(+[](id self, SEL, double red, double green, double blue, double alpha) {
                        auto* colour = made(self);
                        auto& record = world().record_of(colour);
                        // Replaces the whole map, so the record holds exactly these four
                        // components, as passed and without rounding.
                        record.numbers = { { "red", red }, { "green", green }, { "blue", blue }, { "alpha", alpha } };
                        return colour;
                    }) },
                { "clearColor", "@@:", function(+[](id self, SEL) {
                     auto* colour = made(self);
                     // A mark in place of components: a clear colour has this text and no numbers,
                     // which tells it from an sRGB colour with alpha 0.
                     world().record_of(colour).text = "clear";
                     return colour;
                 }) },
            },
            {} },
    };
}

}

StandIns::StandIns()
    : WebKitStandIns("NSObject", "NSObject")
{
    // A process-wide hook, so the destructor has to clear it. The lambda captures nothing and
    // stays valid whichever StandIns is current.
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
    // Disposes every object whatever its count, so one the backend never released is freed here
    // without a failure.
    for (auto& [object, record] : m_records)
        object_dispose(object);
}

FoundationAndAppKitStandInClasses::FoundationAndAppKitStandInClasses()
{
    // Classes stay registered for the life of the process, and registering a name twice fails the
    // test. The flag lets many tests make this object while only the first defines the classes.
    static bool defined = false;
    if (!defined) {
        defined = true;
        define_stand_in_classes(foundation_and_appkit_classes());
    }
}

StandIns& StandIns::current()
{
    if (!current_stand_ins) {
        ADD_FAILURE() << "a stand-in was sent a message while no test made them";
        // There is no object to return a reference to, so a recorded failure alone is not enough
        // to go on.
        std::abort();
    }
    return *current_stand_ins;
}

Record& StandIns::record_of(id object)
{
    // nil has no record either and ends the program here; where nil is a fair value, text_of is
    // the call to use.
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
    // A new object for each call: two strings of equal text are different pointers, so tests
    // compare them through text_of.
    auto* made_string = make("NSString");
    record_of(made_string).text = text;
    return made_string;
}

std::string StandIns::text_of(id object)
{
    // nil reads as empty text, but an object without a record still aborts in record_of.
    return object ? record_of(object).text : std::string();
}

void StandIns::forget(id object)
{
    // Reports and frees nothing: the record stays, and the object is still disposed by the
    // destructor. Freeing it here as well would dispose it twice.
    ADD_FAILURE() << "the stand-ins free their objects at the test's end, but " << record_of(object).class_name << " got dealloc";
}

// Gives the view back as it is and does not keep the frame.
id StandIns::initialise_view(id view, Rect)
{
    return view;
}

id StandIns::url(const std::string& text)
{
    // Skips the check URLWithString: makes, so text with spaces, or none at all, still becomes an
    // NSURL.
    auto* address = make("NSURL");
    record_of(address).text = text;
    return address;
}

id StandIns::request(const std::string& url_text, const std::optional<std::string>& main_document_url)
{
    auto* made_request = make("NSURLRequest");
    record_of(made_request).objects["URL"] = url(url_text);
    // nullopt leaves the entry out, while an empty string stores an NSURL with empty text: a
    // request without a main document differs from one whose address is empty.
    if (main_document_url)
        record_of(made_request).objects["mainDocumentURL"] = url(*main_document_url);
    return made_request;
}

std::string StandIns::request_url(id of_request)
{
    // A request with a nil URL gives an empty string, through text_of.
    return text_of(record_of(of_request).objects["URL"]);
}

id StandIns::array(const std::vector<id>& items)
{
    auto* made_array = make("NSArray");
    record_of(made_array).items = items;
    return made_array;
}

id StandIns::url_response(const OfferedResponse& offered)
{
    // The presence of the headers chooses the class, not their number: an empty list still makes
    // an NSHTTPURLResponse, which answers nil for each field. Without a list the object is a plain
    // NSURLResponse, which has no valueForHTTPHeaderField: at all.
    auto* response = make(offered.http_headers ? "NSHTTPURLResponse" : "NSURLResponse");
    if (offered.http_headers) {
        auto* headers = make("NSDictionary");
        // Copied as offered, past the initialiser's check for names that differ only in case; a
        // lookup then gives the first of them.
        record_of(headers).entries = *offered.http_headers;
        record_of(response).objects["allHeaderFields"] = headers;
    }
    return response;
}

bool StandIns::on_main_queue()
{
    // Both parts are needed: the test's own code also runs on the main thread, but outside a drain
    // it does not count as being on the main queue.
    return m_queue.is_main_thread() && m_queue.draining();
}

void StandIns::run_application()
{
    for (;;) {
        // Posted work goes first, then one user step, then the queue again, so each step meets a
        // backend that has finished with the step before. If the second of two steps makes the
        // backend stop, its work runs in the third drain and the loop ends there.
        m_queue.drain();
        if (stop_sent && event_posted_after_stop)
            break;
        // With no step left nothing more can happen on this thread, so the test fails here instead
        // of looping for ever.
        if (user_steps.empty()) {
            ADD_FAILURE() << "NSApplication's run never stopped";
            break;
        }
        // Taken off the list before it runs, so a step may add further steps without disturbing
        // the one under way.
        auto step = std::move(user_steps.front());
        user_steps.pop_front();
        step();
    }
    // Also set when the loop gave up without a stop, so it says that run came back, not that it
    // was stopped properly.
    run_returned = true;
}

void StandIns::end_sheet(Integer response, std::optional<std::string> typed)
{
    // ASSERT_EQ leaves this function at once, so with no sheet, front() below is never reached.
    ASSERT_EQ(sheets.size(), 1u) << "no alert sheet, or more than one, is on the window";
    auto sheet = sheets.front();
    // Cleared before the handler runs, so an alert the handler opens is the only entry and the
    // next end_sheet finds exactly one.
    sheets.clear();
    if (typed) {
        // The typed text goes in before the handler is called, because the handler may read
        // stringValue from the field. nullopt leaves the backend's own text there, as when the
        // user ends the sheet without typing.
        auto* field = record_of(sheet.alert).objects["accessoryView"];
        ASSERT_NE(field, nullptr) << "the alert has no text field";
        record_of(field).text = *typed;
    }
    shell::cocoa::call_block<void, Integer>(sheet.handler, response);
    // Balances the copy taken when the sheet began. The handler runs once and must not be used
    // after this.
    shell::cocoa::release_block(sheet.handler);
}

void StandIns::close_window()
{
    // Only the delegate is told: the notification is nil, so a delegate cannot learn from it which
    // window closes, and window keeps its value afterwards.
    send<void, id>(delegate_of(window, "delegate"), sel_registerName("windowWillClose:"), nullptr);
}

}

// GCC's Objective-C runtime keeps the method lists and selector names it allocates for classes
// made at run time where LeakSanitizer cannot follow them; what it holds lives as long as the
// classes, which is the whole test run.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this function by name for its suppressions. The pattern matches part of
    // a module's name, so a versioned library such as libobjc.so.4 is covered, and a leak with
    // that library in its allocation stack is not reported.
    return "leak:libobjc.so\n";
}
