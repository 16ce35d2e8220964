#pragma once

#include "shell/cocoa/objc_runtime.hpp"

#include <initializer_list>

namespace quillfrost_hub::shell::cocoa {

// One method of a class made at run time: its selector, its type encoding and the C++ function
// that implements it, whose first two parameters are the receiver and the selector.
struct RuntimeMethod {
    const char* selector;
    const char* types;
    AnyFunction implementation;
};

template <typename Function> AnyFunction implementation(Function* function)
{
    return reinterpret_cast<AnyFunction>(function);
}

// A subclass of NSObject made at run time, once per process, holding a pointer to the backend's
// object that its methods call. The protocols are declared where the runtime knows them.
Class runtime_class(const char* name, std::initializer_list<const char*> protocols, std::initializer_list<RuntimeMethod> methods);

// A new instance (owned by the caller) that calls into `owner`.
id new_runtime_object(Class runtime_class, void* owner);

// The backend's object an instance of a runtime class calls into; null once forgotten.
void* owner_of(id object);

// From now on the instance calls into nothing: AppKit and WebKit may still call it after the
// backend's object has gone.
void forget_owner(id object);

}
