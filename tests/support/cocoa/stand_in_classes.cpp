#include "support/cocoa/stand_in_classes.hpp"

#include <gtest/gtest.h>

namespace quillfrost_hub::testing::cocoa {

void define_stand_in_classes(const std::vector<StandInClass>& classes)
{
    for (auto const& table : classes) {
        Class made_class = objc_allocateClassPair(table.superclass ? objc_getClass(table.superclass) : Nil, table.name, 0);
        // The runtime gives no class for a name it already has (a Foundation of its own, a
        // second definition).
        if (!made_class) {
            ADD_FAILURE() << "the runtime already has a class " << table.name;
            continue;
        }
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

}
