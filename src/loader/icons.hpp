#pragma once

#include <optional>
#include <string_view>

namespace quillfrost_hub::loader {

// The SVG icon of a catalogue id, compared byte for byte; nothing for any other text.
std::optional<std::string_view> app_icon(std::string_view id);

}
