/*
 * Lets a test look at a private X display and type into its window through command-line tools.
 * Looking means saving a screenshot and having ImageMagick's convert count its colours; typing
 * means finding the window, focusing it and sending keys with xdotool. The waiting functions
 * repeat a look until it succeeds or the limit has passed. A tool that fails gives false, so a
 * caller cannot tell it from a colour or window that is not there.
 */
#include "support/window_input.hpp"

#include "support/temporary_folder.hpp"
#include "sys/process/process.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace quillfrost_hub::testing {

namespace {

// `env` gives the tool the display, so the test process's own environment stays as it is.
Result<ProcessResult> run_on_display(const XvfbDisplay& display, const std::string& program, std::vector<std::string> arguments)
{
    // The variable has to come before the program, as env reads its arguments: DISPLAY=:5 xdotool
    // search and so on.
    arguments.insert(arguments.begin(), { "DISPLAY=" + display.name(), program });
    return run_process({ .program = "env", .arguments = arguments });
}

std::string upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}

bool screen_shows_colour(const XvfbDisplay& display, const std::string& colour, int minimum_pixels)
{
    TemporaryFolder folder;
    auto shot = folder / "screen.png";
    if (!display.save_screenshot(shot))
        return false;
    // One line per colour: "  COUNT: (R,G,B) #RRGGBB srgb(...)".
    auto histogram = run_process({ .program = "convert", .arguments = { shot.string(), "-format", "%c", "histogram:info:-" } });
    if (!histogram || !histogram->succeeded())
        return false;
    std::istringstream lines(histogram->standard_output);
    // Both sides are put in upper case, so "#a1b2c3" also finds "#A1B2C3".
    auto wanted = upper(colour);
    for (std::string line; std::getline(lines, line);) {
        // The blank or tab after the colour keeps "#112233" from matching the start of a longer
        // value with alpha, such as "#112233FF".
        if (upper(line).find(wanted + " ") == std::string::npos && upper(line).find(wanted + "\t") == std::string::npos)
            continue;
        // The count is what stands before the first colon, and stoi skips the blanks in front: "
        // 1200: (17,34,51) #112233" gives 1200. The first line that matches decides.
        return std::stoi(line.substr(0, line.find(':'))) >= minimum_pixels;
    }
    return false;
}

bool wait_for_colour(const XvfbDisplay& display, const std::string& colour, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The limit is checked before a look and not during it, so a look begun in time may end late,
    // and a limit of zero takes none.
    while (std::chrono::steady_clock::now() < deadline) {
        if (screen_shows_colour(display, colour))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

bool wait_for_painted_page(const XvfbDisplay& display, std::chrono::milliseconds limit)
{
    // An empty window is one or two flat colours; any page with text has hundreds.
    constexpr int page_colours = 50;
    TemporaryFolder folder;
    auto shot = folder / "screen.png";
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (display.save_screenshot(shot)) {
            // The format %k prints the number of different colours. Text that is no number counts
            // as 0 for atoi, which means not painted yet.
            auto counted = run_process({ .program = "convert", .arguments = { shot.string(), "-format", "%k", "info:" } });
            if (counted && counted->succeeded() && std::atoi(counted->standard_output.c_str()) > page_colours)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

bool press_keys(const XvfbDisplay& display, const std::string& window_title, const std::vector<std::string>& keys)
{
    // xdotool reads the name as a regular expression. The anchors keep "Hub" from finding "Hub
    // Settings".
    auto found = run_on_display(display, "xdotool", { "search", "--name", "^" + window_title + "$" });
    if (!found || !found->succeeded())
        return false;
    std::istringstream ids(found->standard_output);
    std::string window;
    // GTK makes a few unmapped helper windows with the same title; the last one is the window.
    for (std::string id; std::getline(ids, id);)
        if (!id.empty())
            window = id;
    if (window.empty())
        return false;
    // There is no window manager on the display, so the test gives the focus itself.
    auto focused = run_on_display(display, "xdotool", { "windowfocus", "--sync", window });
    if (!focused || !focused->succeeded())
        return false;
    // Keys go one at a time with a pause, which gives the page time to handle one before the next.
    // On false, earlier keys may already have been pressed.
    for (auto const& key : keys) {
        auto pressed = run_on_display(display, "xdotool", { "key", "--window", window, "--clearmodifiers", key });
        if (!pressed || !pressed->succeeded())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return true;
}

}
