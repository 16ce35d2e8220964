/*
 * Holds the fixed list of window-shell operations that pages may call, and answers whether one of
 * them is on it. The list is built once and shared by reference; the configuration keeps a pointer
 * to it. A lookup goes by family first and then by operation, and whatever is not listed is
 * refused.
 */
#include "app/capability.hpp"

#include <algorithm>

namespace quillfrost_hub {

// Both names must match exactly, including case: "shell" with "open" is granted, "shell" with
// "execute" is not, and neither is "open" under another family that does not list it. The window
// label and the origin of the page play no part here, so a caller has to check those itself.
bool Capability::grants(std::string_view family, std::string_view operation) const
{
    return std::any_of(granted.begin(), granted.end(), [&](const GrantedFamily& granted_family) {
        return granted_family.family == family
            && std::find(granted_family.operations.begin(), granted_family.operations.end(), operation)
            != granted_family.operations.end();
    });
}

// Adds up list lengths without looking for repeats: "app" brings 8 and "event" 4, so the count
// stands at 12 after two families. An operation named twice would count twice.
size_t Capability::operation_count() const
{
    size_t count = 0;
    for (auto const& family : granted)
        count += family.operations.size();
    return count;
}

// Built on the first call, which C++ makes thread-safe for a local static, and alive until the
// program exits, so the reference may be kept. The names are views of string literals; a name
// taken from a temporary string would be left dangling.
const Capability& main_capability()
{
    // Of window and webview only queries are granted (plus the two internal toggles):
    // no page may close, move, resize or create a window, and the shell plugin may only open
    // addresses with the system handler, never spawn or execute a program.
    static const Capability capability {
        "main",
        {
            { "app",
                { "bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
                    "version", "shell_version" } },
            { "event", { "emit", "emit_to", "listen", "unlisten" } },
            { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
            { "menu",
                { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
                    "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
                    "text" } },
            { "path", { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory" } },
            { "resources", { "close" } },
            { "shell", { "open" } },
            { "tray",
                { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
                    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible" } },
            { "updater", { "check", "download", "download_and_install", "install" } },
            { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
            { "window",
                { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                    "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                    "primary_monitor", "scale_factor", "scene_identifier", "theme", "title" } },
        },
    };
    return capability;
}

}
