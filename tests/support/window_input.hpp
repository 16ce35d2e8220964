#pragma once

#include "support/window_session.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace quillfrost_hub::testing {

// Whether the screen shows at least `minimum_pixels` pixels of exactly this colour
// ("#RRGGBB"). Pages that have no other way to tell a test what they show are recognised by a
// colour that only they use.
bool screen_shows_colour(const XvfbDisplay& display, const std::string& colour, int minimum_pixels = 4);

// Waits until the screen shows the colour, taking a screenshot now and then.
bool wait_for_colour(const XvfbDisplay& display, const std::string& colour, std::chrono::milliseconds limit);

// Waits until the screen shows more than a plain background: WebKit can take a few seconds to
// paint a page it has already loaded when the machine is busy.
bool wait_for_painted_page(const XvfbDisplay& display, std::chrono::milliseconds limit);

// Gives the keyboard focus to the window with this title and presses the keys in order, as a
// person would ("Tab", "Return", "space"). False when the window or the tool is missing.
bool press_keys(const XvfbDisplay& display, const std::string& window_title, const std::vector<std::string>& keys);

}
