/*
 * Runs RateWatch through simulated transfers, with no real waiting. Each row pairs a minimum rate
 * with a function giving the total bytes received by a moment; the loop feeds those totals to a
 * new watch step by step and notes when it first reports the transfer too slow.
 */
#include "sys/http/rate_watch.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace quillfrost_hub;
using namespace std::chrono_literals;

TEST(RateWatch, ASpanThatBringsLessThanTheRateAsksIsTooSlow)
{
    constexpr uint64_t kibibyte = 1024;
    // 1024 bytes a second over 60 seconds, so a span has to bring 61440 bytes.
    MinimumRate const one_kibibyte_a_minute { 1024, 60s };
    struct Case {
        const char* name;
        MinimumRate minimum;
        std::chrono::milliseconds step; // how often the transfer reports its total
        std::chrono::milliseconds until;
        // Gives the running total, not the bytes of one step. The 10 ms row multiplies before it
        // divides, so rounding never costs a whole byte: 6000 steps give 6000 * 1024 / 100 =
        // 61440.
        std::function<uint64_t(std::chrono::milliseconds)> received;
        // For the fast start this is 61s: the span ending at 60s still holds the 100 KiB, the one
        // from 1s to 61s brings nothing.
        std::optional<std::chrono::milliseconds> too_slow_at;
    } const cases[] = {
        { "silence is judged once a whole span has passed", one_kibibyte_a_minute, 1s, 300s, [](auto) { return 0; }, 60s },
        { "a byte every two seconds", one_kibibyte_a_minute, 1s, 300s, [](auto at) { return uint64_t(at / 2s); }, 60s },
        { "a steady 2 KiB/s", one_kibibyte_a_minute, 1s, 300s, [](auto at) { return uint64_t(at / 1s) * 2 * kibibyte; },
            std::nullopt },
        { "exactly the rate", one_kibibyte_a_minute, 1s, 300s, [](auto at) { return uint64_t(at / 1s) * kibibyte; },
            std::nullopt },
        { "the rate reported every 10 ms", one_kibibyte_a_minute, 10ms, 180s,
            [](auto at) { return uint64_t(at / 10ms) * kibibyte / 100; }, std::nullopt },
        // 10 KiB every 55 seconds: each burst lifts the rate of the seconds around it, but no
        // minute brings its 60 KiB.
        { "bursts between long silences", one_kibibyte_a_minute, 1s, 300s,
            [](auto at) { return uint64_t(at / 55s + 1) * 10 * kibibyte; }, 60s },
        // 100 KiB in the first second carries the first minute, and nothing after it.
        { "a fast start, then silence", one_kibibyte_a_minute, 1s, 300s, [](auto) { return 100 * kibibyte; }, 61s },
        { "a rate of 0 asks nothing", { 0, 60s }, 1s, 300s, [](auto) { return 0; }, std::nullopt },
        { "a span of 0 asks nothing", { 1024, 0s }, 1s, 300s, [](auto) { return 0; }, std::nullopt },
    };
    auto const start = RateWatch::Clock::time_point {};
    for (auto const& c : cases) {
        RateWatch watch(c.minimum, start);
        std::optional<std::chrono::milliseconds> too_slow_at;
        // Stops at the first slow verdict, because the moment it comes is what the row checks.
        for (auto at = c.step; at <= c.until && !too_slow_at; at += c.step) {
            if (watch.too_slow(c.received(at), start + at))
                too_slow_at = at;
        }
        // In milliseconds, -1 for never.
        auto const milliseconds = [](auto at) { return at ? at->count() : -1; };
        EXPECT_EQ(milliseconds(too_slow_at), milliseconds(c.too_slow_at)) << c.name;
    }
}
