#include "shell/cocoa/main_menu.hpp"

#include "shell/cocoa/foundation.hpp"
#include "shell/cocoa/objc_object.hpp"
#include "shell/cocoa/selectors.hpp"

#include <vector>

namespace quillfrost_hub::shell::cocoa {

namespace {

// NSEventModifierFlags, as AppKit's header gives them. A capital letter as the key implies Shift.
constexpr UnsignedInteger modifier_option = 1ul << 19;
constexpr UnsignedInteger modifier_command = 1ul << 20;

struct MenuItem {
    std::string title; // empty for a separator
    const char* action;
    const char* key;
    UnsignedInteger modifiers { modifier_command };
};

// A menu (owned by the caller) of these items, each nil-targeted.
ObjcRef make_menu(const std::string& title, const std::vector<MenuItem>& items)
{
    auto const& sent = selectors();
    auto menu = ObjcRef::adopt(send<id, id>(send<id>(class_named("NSMenu"), sent.alloc), sent.init_with_title, ns_string(title)));
    for (auto const& item : items) {
        if (item.title.empty()) {
            send<void, id>(menu.get(), sent.add_item, send<id>(class_named("NSMenuItem"), sent.separator_item));
            continue;
        }
        auto made = ObjcRef::adopt(send<id, id, SEL, id>(send<id>(class_named("NSMenuItem"), sent.alloc),
            sent.init_with_title_action_key_equivalent, ns_string(item.title), selector_named(item.action), ns_string(item.key)));
        if (item.modifiers != modifier_command)
            send<void, UnsignedInteger>(made.get(), sent.set_key_equivalent_modifier_mask, item.modifiers);
        send<void, id>(menu.get(), sent.add_item, made.get());
    }
    return menu;
}

// Adds the menu to the menu bar under an item of its title.
void add_to_bar(id bar, const std::string& title, const ObjcRef& menu)
{
    auto const& sent = selectors();
    auto item = ObjcRef::adopt(send<id, id, SEL, id>(send<id>(class_named("NSMenuItem"), sent.alloc),
        sent.init_with_title_action_key_equivalent, ns_string(title), nullptr, ns_string("")));
    send<void, id>(item.get(), sent.set_submenu, menu.get());
    send<void, id>(bar, sent.add_item, item.get());
}

}

void install_main_menu(id application, const std::string& application_name)
{
    auto const& sent = selectors();
    auto bar = make_menu("", {});
    add_to_bar(bar.get(), application_name,
        make_menu(application_name,
            {
                { "About " + application_name, "orderFrontStandardAboutPanel:", "", 0 },
                { "", nullptr, nullptr },
                { "Hide " + application_name, "hide:", "h" },
                { "Hide Others", "hideOtherApplications:", "h", modifier_command | modifier_option },
                { "Show All", "unhideAllApplications:", "", 0 },
                { "", nullptr, nullptr },
                { "Quit " + application_name, "terminate:", "q" },
            }));
    add_to_bar(bar.get(), "Edit",
        make_menu("Edit",
            {
                { "Undo", "undo:", "z" },
                { "Redo", "redo:", "Z" },
                { "", nullptr, nullptr },
                { "Cut", "cut:", "x" },
                { "Copy", "copy:", "c" },
                { "Paste", "paste:", "v" },
                { "Select All", "selectAll:", "a" },
            }));
    auto window_menu = make_menu("Window",
        {
            { "Minimize", "performMiniaturize:", "m" },
            { "Zoom", "performZoom:", "", 0 },
            { "", nullptr, nullptr },
            { "Close", "performClose:", "w" },
        });
    add_to_bar(bar.get(), "Window", window_menu);
    send<void, id>(application, sent.set_main_menu, bar.get());
    // AppKit lists the open windows in the Window menu.
    send<void, id>(application, sent.set_windows_menu, window_menu.get());
}

}
