/*
 * Checks the wording of the time-out message for limits from one nanosecond to one hour.
 */
#include "sys/process/time_limit_text.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;
using namespace std::chrono_literals;

TEST(TimeLimitText, NamesTheLimitInTheLargestUnitThatHoldsItWhole)
{
    struct Case {
        // 90 minutes is not a whole number of hours, so it stays in minutes. Milliseconds are the
        // smallest unit, and 1ns is rounded up to 1 rather than shown as 0.
        std::chrono::nanoseconds limit;
        const char* expected;
    } const cases[] = {
        { 1h, "ditto did not end within 1 hour" },
        { 30min, "ditto did not end within 30 minutes" },
        { 90min, "ditto did not end within 90 minutes" },
        { 1s, "ditto did not end within 1 second" },
        { 90s, "ditto did not end within 90 seconds" },
        { 1500ms, "ditto did not end within 1500 milliseconds" },
        { 1ns, "ditto did not end within 1 millisecond" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(did_not_end_within("ditto", c.limit), c.expected);
}
