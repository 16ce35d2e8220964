#pragma once

#include <objc/runtime.h>
#include <string>

namespace quillfrost_hub::shell::cocoa {

// The Mac's standard main menu, made in code: the application menu (About, Hide, Hide Others,
// Show All, Quit), Edit (Undo, Redo, Cut, Copy, Paste, Select All) and Window (Minimize, Zoom,
// Close), with their usual key equivalents. Every item is nil-targeted: its action travels the
// responder chain, so Edit's reach the web view when it is the first responder, and Quit
// (`terminate:`) reaches the application, whose delegate ends the hub as closing the window does.
void install_main_menu(id application, const std::string& application_name);

}
