#include "shell/web_process_recovery.hpp"

#include <algorithm>

namespace quillfrost_hub::shell {

std::chrono::milliseconds WebProcessRecovery::process_ended(Clock::time_point now)
{
    bool again_soon = m_last_ended && now - *m_last_ended < web_process_recovery_window;
    if (!again_soon)
        m_wait = std::chrono::milliseconds(0);
    else if (m_wait == std::chrono::milliseconds(0))
        m_wait = std::chrono::seconds(1);
    else
        m_wait = std::min<std::chrono::milliseconds>(m_wait * 2, web_process_recovery_longest_wait);
    // The next ending is measured from the load that follows this one.
    m_last_ended = now + m_wait;
    return m_wait;
}

}
