#include "shell/webkitgtk/software_graphics.hpp"

#include <filesystem>

namespace quillfrost_hub::shell::webkitgtk {

// Without a device, GL is drawn by Mesa's software rasteriser, and GTK's GL renderer and
// WebKit's GL compositing spend the processor on emulating one: with both, an install in the
// window took about a third longer than without a window, most of it spent drawing the
// progress. Drawing with cairo and painting the page on the processor shows the same window
// for less.

bool has_graphics_device()
{
    // GL reaches a device only through one of its render nodes.
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

void choose_gtk_renderer(bool graphics_device)
{
    if (graphics_device)
        return;
    // Without overwriting: a user's own choice of renderer stands.
    g_setenv("GSK_RENDERER", "cairo", false);
}

void choose_page_rendering(WebKitWebView* view, bool graphics_device)
{
    if (graphics_device)
        return;
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}
