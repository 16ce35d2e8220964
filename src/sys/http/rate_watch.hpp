#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace quillfrost_hub {

// The slowest a transfer may move: on average at least `bytes_per_second` over every span of
// `span`. Without it a server that sends a byte now and then, never quite silent, holds its
// caller for as long as it likes.
struct MinimumRate {
    uint64_t bytes_per_second { 1024 };
    std::chrono::milliseconds span { std::chrono::seconds(60) };
};

// Holds one transfer to a minimum rate. The bytes of a span are counted from a total kept about
// once every sixtieth of the span, so a fast transfer costs a few dozen of them and not one per
// piece, and a burst now and then does not excuse the silence around it.
class RateWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateWatch(MinimumRate minimum = {}, Clock::time_point start = Clock::now());

    // Given the bytes received since the start, as they stand at `now`: true once a whole span
    // has brought fewer bytes than the rate asks of it. A span of 0 or a rate of 0 asks nothing.
    bool too_slow(uint64_t received, Clock::time_point now);

private:
    struct Count {
        Clock::time_point at;
        uint64_t received;
    };
    MinimumRate m_minimum;
    std::deque<Count> m_counts;
};

}
