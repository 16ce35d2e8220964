#pragma once

#include "shell/cocoa/objc_runtime.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quillfrost_hub::testing::gnustep {

// The test's own messages to GNUstep's objects: outside the backend's `send`, so that only the
// backend's sends are type-checked, and failing the test for a selector the receiver lacks.
template <typename Result = void, typename... Arguments> Result message(id receiver, const char* selector, Arguments... arguments)
{
    if (!receiver)
        return Result();
    SEL named = sel_registerName(selector);
    if (!class_respondsToSelector(object_getClass(receiver), named)) {
        ADD_FAILURE() << class_getName(object_getClass(receiver)) << " does not answer " << selector;
        return Result();
    }
    using Method = Result (*)(id, SEL, Arguments...);
    return reinterpret_cast<Method>(reinterpret_cast<shell::cocoa::AnyFunction>(objc_msg_lookup(receiver, named)))(
        receiver, named, arguments...);
}

template <typename Result = void, typename... Arguments>
Result message(const char* class_name, const char* selector, Arguments... arguments)
{
    return message<Result>(reinterpret_cast<id>(objc_getClass(class_name)), selector, arguments...);
}

// An autorelease pool of the test's own, for what its messages autorelease outside the event loop.
class Pool {
public:
    Pool()
        : m_pool(message<id>(message<id>("NSAutoreleasePool", "alloc"), "init"))
    {
    }
    ~Pool() { message(m_pool, "drain"); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

private:
    id m_pool;
};

inline id ns_string(const std::string& text)
{
    return message<id, const char*>("NSString", "stringWithUTF8String:", text.c_str());
}

inline std::string text_of_string(id string)
{
    auto const* text = message<const char*>(string, "UTF8String");
    return text ? text : "";
}

}
