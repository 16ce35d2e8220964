/*
 * Builds NSObject subclasses at run time and ties each instance to a C++ object through one
 * pointer-sized instance variable. Methods find that object with owner_of, which gives null after
 * forget_owner.
 */
#include "shell/cocoa/runtime_class.hpp"

#include "shell/cocoa/selectors.hpp"

namespace quillfrost_hub::shell::cocoa {

namespace {

constexpr const char* owner_variable = "quillfrostOwner";

}

Class runtime_class(const char* name, std::initializer_list<const char*> protocols, std::initializer_list<RuntimeMethod> methods)
{
    // A later call with the same name gets the first class; its protocols and methods are ignored.
    if (auto existing = class_named(name))
        return existing;
    Class made = objc_allocateClassPair(class_named("NSObject"), name, 0);
    // Alignment is passed as a power of two: 3 means 8 bytes. The variable must be added before
    // the class is registered.
    class_addIvar(made, owner_variable, sizeof(void*), alignof(void*) == 8 ? 3 : 2, "^v");
    for (auto const* protocol_name : protocols) {
        if (auto* protocol = objc_getProtocol(protocol_name))
            class_addProtocol(made, protocol);
    }
    for (auto const& method : methods)
        class_addMethod(made, selector_named(method.selector), reinterpret_cast<IMP>(method.implementation), method.types);
    objc_registerClassPair(made);
    return made;
}

id new_runtime_object(Class runtime_class, void* owner)
{
    id object = send<id>(send<id>(runtime_class, selectors().alloc), selectors().init);
    // The owner is not retained.
    object_setIvar(object, class_getInstanceVariable(runtime_class, owner_variable), reinterpret_cast<id>(owner));
    return object;
}

void* owner_of(id object)
{
    return reinterpret_cast<void*>(object_getIvar(object, class_getInstanceVariable(object_getClass(object), owner_variable)));
}

void forget_owner(id object)
{
    object_setIvar(object, class_getInstanceVariable(object_getClass(object), owner_variable), nullptr);
}

}
