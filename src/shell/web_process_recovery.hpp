#pragma once

#include <chrono>
#include <optional>

namespace quillfrost_hub::shell {

// What the window does when its web content process has ended (a crash, the system reclaiming
// memory): it loads the start page again, which goes on to the site or shows the offline
// launcher, instead of leaving a blank window for good. A page that ends its process each time it
// is shown must not keep the machine busy: an ending within a minute of the last one doubles the
// wait before the next load, from one second up to a minute; a quiet minute starts over.
class WebProcessRecovery {
public:
    using Clock = std::chrono::steady_clock;

    // How long to wait, from `now`, before loading the start page.
    std::chrono::milliseconds process_ended(Clock::time_point now);

private:
    std::optional<Clock::time_point> m_last_ended;
    std::chrono::milliseconds m_wait { 0 };
};

inline constexpr std::chrono::seconds web_process_recovery_window { 60 };
inline constexpr std::chrono::seconds web_process_recovery_longest_wait { 60 };

}
