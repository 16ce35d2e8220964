#pragma once

#include "shell/cocoa/objc_runtime.hpp"

#include <vector>

namespace quillfrost_hub::testing::cocoa {

// One method of a stand-in class: its Apple selector, its type encoding and the C++ function
// that implements it, whose first two parameters are the receiver and the selector.
struct StandInMethod {
    const char* selector;
    const char* types;
    shell::cocoa::AnyFunction implementation;
};

template <typename Function> shell::cocoa::AnyFunction function(Function* implementation)
{
    return reinterpret_cast<shell::cocoa::AnyFunction>(implementation);
}

// A class made at run time under its Apple name. Without a superclass it is a root class, whose
// instances start with their class pointer as Apple's NSObject's do.
struct StandInClass {
    const char* name;
    const char* superclass;
    std::vector<StandInMethod> class_methods;
    std::vector<StandInMethod> instance_methods;
};

// Makes and registers the classes, in order: a superclass comes before its subclasses. A name the
// runtime already has is an error of the test program, which fails.
void define_stand_in_classes(const std::vector<StandInClass>& classes);

}
