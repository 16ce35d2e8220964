#pragma once

#include <webkit/webkit.h>

namespace quillfrost_hub::shell::webkitgtk {

// Whether GL here runs on a graphics device rather than on Mesa's software rasteriser.
bool has_graphics_device();

// Without a graphics device, GTK draws the window with cairo instead of GL, unless the user has
// chosen a renderer; called before GTK starts.
void choose_gtk_renderer(bool graphics_device);

// Without a graphics device, the view paints its pages on the processor instead of compositing
// them with GL.
void choose_page_rendering(WebKitWebView* view, bool graphics_device);

}
