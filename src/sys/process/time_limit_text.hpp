#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quillfrost_hub {

// What a caller says after its fixed phrase when it gave up on a tool at the tool's time limit:
// "ditto did not end within 30 minutes". The limit is named in the largest unit that holds it
// whole (hours, minutes, seconds, else milliseconds, rounded up).
std::string did_not_end_within(std::string_view program, std::chrono::nanoseconds limit);

}
