#pragma once

// The one place that sends Objective-C messages and knows which runtime it runs on: Apple's on
// the Mac, GCC's on Linux, where the backend's tests run it against stand-in classes. Every
// other file of the backend reaches AppKit, Foundation and WebKit through `send` and the few
// functions below.

#include "shell/cocoa/objc_block.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#if defined(__APPLE__)
#include <Block.h>
#include <dispatch/dispatch.h>
#include <objc/message.h>
#include <objc/runtime.h>
#include <pthread.h>
#else
#include <objc/message.h>
#include <objc/runtime.h>
#endif

namespace quillfrost_hub::shell::cocoa {

// BOOL as the runtime defines it: bool on arm64, signed char on x86_64, unsigned char in GCC's.
using ObjcBool = BOOL;
inline constexpr ObjcBool objc_true = static_cast<ObjcBool>(1);
inline constexpr ObjcBool objc_false = static_cast<ObjcBool>(0);

// The generic function type: a cast through it is no cast between two specific function types.
using AnyFunction = void (*)();

#if !defined(__APPLE__)
// GCC's runtime would send a selector the receiver's class does not implement to a forwarding
// function that knows nothing of its arguments; the send stops before that and reports the
// selector here instead. The tests set it to fail the test that sent it.
using UnknownSelectorHandler = void (*)(const char* class_name, const char* selector_name);
inline UnknownSelectorHandler unknown_selector_handler = nullptr;

// Each send, before it is made, with the Objective-C type encoding of the C++ types it is made
// with (result, receiver, selector, arguments): the tests compare it with the encoding of the
// method the receiver has. Only Linux builds, which are the tests', have it.
using SendObserver = void (*)(id receiver, SEL selector, const char* types);
inline SendObserver send_observer = nullptr;

template <typename Type> constexpr const char* type_code()
{
    if constexpr (std::is_same_v<Type, void>)
        return "v";
    else if constexpr (std::is_same_v<Type, id>)
        return "@";
    else if constexpr (std::is_same_v<Type, Class>)
        return "#";
    else if constexpr (std::is_same_v<Type, SEL>)
        return ":";
    else if constexpr (std::is_same_v<Type, BlockLiteral*>)
        return "@?";
    else if constexpr (std::is_same_v<Type, const char*>)
        return "*";
    else if constexpr (std::is_same_v<Type, const void*>)
        return "^v";
    else if constexpr (std::is_same_v<Type, const id*>)
        return "^@";
    else if constexpr (std::is_same_v<Type, unsigned char>)
        return "C";
    else if constexpr (std::is_same_v<Type, signed char> || std::is_same_v<Type, char>)
        return "c";
    else if constexpr (std::is_same_v<Type, short>)
        return "s";
    else if constexpr (std::is_same_v<Type, unsigned short>)
        return "S";
    else if constexpr (std::is_same_v<Type, int>)
        return "i";
    else if constexpr (std::is_same_v<Type, unsigned>)
        return "I";
    else if constexpr (std::is_same_v<Type, long> || std::is_same_v<Type, long long>)
        return "q";
    else if constexpr (std::is_same_v<Type, unsigned long> || std::is_same_v<Type, unsigned long long>)
        return "Q";
    else if constexpr (std::is_same_v<Type, float>)
        return "f";
    else if constexpr (std::is_same_v<Type, double>)
        return "d";
    else if constexpr (requires { Type::objc_encoding; })
        return Type::objc_encoding;
    else
        static_assert(sizeof(Type) == 0, "a type the send observer cannot encode");
}

template <typename Result, typename... Arguments> const char* send_types()
{
    static const std::string types = (std::string(type_code<Result>()) + "@:" + ... + std::string(type_code<Arguments>()));
    return types.c_str();
}
#endif

// Sends a message whose arguments and result are of exactly these types. objc_msgSend is never
// called through a variadic prototype: arm64 passes variadic arguments on the stack, not in the
// registers where the method reads them.
template <typename Result = void, typename... Arguments> Result send(id receiver, SEL selector, Arguments... arguments)
{
    using Method = Result (*)(id, SEL, Arguments...);
#if defined(__APPLE__)
    return reinterpret_cast<Method>(reinterpret_cast<AnyFunction>(objc_msgSend))(receiver, selector, arguments...);
#else
    // Apple's runtime answers a message to nil with zero; GCC's does too, through a function
    // that returns nothing for results wider than a register.
    if (!receiver)
        return Result();
    if (send_observer)
        send_observer(receiver, selector, send_types<Result, Arguments...>());
    if (!class_respondsToSelector(object_getClass(receiver), selector)) {
        if (unknown_selector_handler)
            unknown_selector_handler(class_getName(object_getClass(receiver)), sel_getName(selector));
        return Result();
    }
    return reinterpret_cast<Method>(reinterpret_cast<AnyFunction>(objc_msg_lookup(receiver, selector)))(
        receiver, selector, arguments...);
#endif
}

template <typename Result = void, typename... Arguments> Result send(Class receiver, SEL selector, Arguments... arguments)
{
    return send<Result>(reinterpret_cast<id>(receiver), selector, arguments...);
}

// Sends a message that returns a structure. On x86_64 a structure wider than two registers
// comes back through memory the caller provides, which Apple's runtime reaches only through
// objc_msgSend_stret; arm64 and GCC's runtime use the one entry for every result.
template <typename Result, typename... Arguments>
Result send_returning_structure(id receiver, SEL selector, Arguments... arguments)
{
#if defined(__APPLE__) && defined(__x86_64__)
    if constexpr (sizeof(Result) > 16) {
        using Method = Result (*)(id, SEL, Arguments...);
        return reinterpret_cast<Method>(reinterpret_cast<AnyFunction>(objc_msgSend_stret))(receiver, selector, arguments...);
    }
#endif
    return send<Result>(receiver, selector, arguments...);
}

inline SEL selector_named(const char* name)
{
    return sel_registerName(name);
}

inline Class class_named(const char* name)
{
    return reinterpret_cast<Class>(objc_getClass(name));
}

// A block kept past the call that handed it over is copied; the copy is let go with
// release_block. Apple's blocks runtime does both on the Mac. GCC's runtime has no blocks, so
// there the stand-ins make heap blocks of the same layout, whose count lives in the flags as in
// Apple's runtime.
inline BlockLiteral* copy_block(BlockLiteral* block)
{
#if defined(__APPLE__)
    return static_cast<BlockLiteral*>(_Block_copy(block));
#else
    if (!block || (block->flags & block_is_global))
        return block;
    if (block->flags & block_needs_free) {
        __atomic_add_fetch(&block->flags, 2, __ATOMIC_RELAXED);
        return block;
    }
    // A block on its maker's stack is gone once the call that handed it returns: the copy is a
    // block of its own on the heap, its captures copied by the block's helper, as Apple's
    // _Block_copy makes it.
    auto* copy = static_cast<BlockLiteral*>(std::malloc(block->descriptor->size));
    std::memcpy(static_cast<void*>(copy), block, block->descriptor->size);
    copy->flags = (block->flags & ~block_reference_count_mask) | block_needs_free | 2;
    if (block->flags & block_has_copy_dispose)
        block->descriptor->copy(copy, block);
    return copy;
#endif
}

inline void release_block(BlockLiteral* block)
{
#if defined(__APPLE__)
    _Block_release(block);
#else
    if (!block || !(block->flags & block_needs_free))
        return;
    if ((__atomic_sub_fetch(&block->flags, 2, __ATOMIC_ACQ_REL) & block_reference_count_mask) != 0)
        return;
    if (block->flags & block_has_copy_dispose)
        block->descriptor->dispose(block);
    std::free(block);
#endif
}

// A block laid out as clang lays out one on the stack, that calls a C++ function: for the calls
// that take a completion block (an alert's sheet). The receiver copies it to keep it, and the
// copy holds a copy of the function; this one lives as long as the object.
template <typename... Arguments> class StackBlock {
public:
    explicit StackBlock(std::function<void(Arguments...)> body)
        : m_block { { stack_block_class(), block_has_copy_dispose, 0, reinterpret_cast<void (*)()>(&invoke), &descriptor },
            new std::function<void(Arguments...)>(std::move(body)) }
    {
    }
    ~StackBlock() { delete m_block.body; }
    StackBlock(const StackBlock&) = delete;
    StackBlock& operator=(const StackBlock&) = delete;

    BlockLiteral* get() { return &m_block.literal; }

private:
    struct Layout {
        BlockLiteral literal;
        std::function<void(Arguments...)>* body;
    };

    static void invoke(Layout* block, Arguments... arguments) { (*block->body)(arguments...); }

    static void* stack_block_class()
    {
#if defined(__APPLE__)
        return static_cast<void*>(_NSConcreteStackBlock);
#else
        return nullptr;
#endif
    }

    static inline BlockDescriptor descriptor {
        0,
        sizeof(Layout),
        [](BlockLiteral* destination, const BlockLiteral* source) {
            reinterpret_cast<Layout*>(destination)->body
                = new std::function<void(Arguments...)>(*reinterpret_cast<const Layout*>(source)->body);
        },
        [](const BlockLiteral* block) { delete reinterpret_cast<const Layout*>(block)->body; },
    };

    Layout m_block;
};

// The main thread and its dispatch queue. On Linux the tests give both: a thread of their
// choosing and a queue they drain themselves.
#if defined(__APPLE__)
inline bool on_main_thread()
{
    return pthread_main_np() != 0;
}

inline void main_queue_async(void* context, void (*function)(void*))
{
    dispatch_async_f(dispatch_get_main_queue(), context, function);
}

inline void main_queue_sync(void* context, void (*function)(void*))
{
    dispatch_sync_f(dispatch_get_main_queue(), context, function);
}

inline void main_queue_after(std::chrono::nanoseconds delay, void* context, void (*function)(void*))
{
    dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, delay.count()), dispatch_get_main_queue(), context, function);
}
#else
bool on_main_thread();
void main_queue_async(void* context, void (*function)(void*));
void main_queue_sync(void* context, void (*function)(void*));
void main_queue_after(std::chrono::nanoseconds delay, void* context, void (*function)(void*));
#endif

}
