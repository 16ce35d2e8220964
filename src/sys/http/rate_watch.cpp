/*
 * Keeps running byte totals with their times and compares the growth over one span with what the
 * minimum rate asks.
 */
#include "sys/http/rate_watch.hpp"

#include <algorithm>

namespace quillfrost_hub {

RateWatch::RateWatch(MinimumRate minimum, Clock::time_point start)
    : m_minimum(minimum)
{
    // This first entry stays until a newer one replaces it, so back() and front() always have an
    // element.
    m_counts.push_back({ start, 0 });
}

bool RateWatch::too_slow(uint64_t received, Clock::time_point now)
{
    if (m_minimum.bytes_per_second == 0 || m_minimum.span.count() <= 0)
        return false;
    Clock::duration const interval = std::max<Clock::duration>(m_minimum.span / 60, std::chrono::milliseconds(1));
    if (now - m_counts.back().at >= interval)
        m_counts.push_back({ now, received });
    auto const span_start = now - m_minimum.span;
    // The last count from before the span is where the span's bytes are counted from.
    while (m_counts.size() >= 2 && m_counts[1].at <= span_start)
        m_counts.pop_front();
    auto const& from = m_counts.front();
    if (from.at > span_start)
        return false;
    // 1024 bytes per second over 60000 ms asks for 61440 bytes.
    auto const asked = m_minimum.bytes_per_second * static_cast<uint64_t>(m_minimum.span.count()) / 1000;
    return received - from.received < asked;
}

}
