// When the window's web content process ends, the window loads the start page again: at once the
// first time, and after a growing wait while the process keeps ending.

#include "shell/web_process_recovery.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::shell;
using namespace std::chrono_literals;

TEST(WebProcessRecovery, TheStartPageComesBackAtOnceAndLaterEachTimeTheProcessKeepsEnding)
{
    struct Case {
        const char* name;
        std::vector<std::chrono::seconds> ended_at; // since the first ending
        std::vector<std::chrono::seconds> waits;
    } const cases[] = {
        { "one ending", { 0s }, { 0s } },
        { "endings far apart", { 0s, 61s, 200s }, { 0s, 0s, 0s } },
        { "a process that ends on every load", { 0s, 1s, 3s, 6s, 11s }, { 0s, 1s, 2s, 4s, 8s } },
        { "the wait stops growing at a minute", { 0s, 1s, 3s, 7s, 15s, 31s, 63s, 127s, 188s },
            { 0s, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s } },
        { "a quiet minute after the load starts over", { 0s, 1s, 3s, 66s }, { 0s, 1s, 2s, 0s } },
        { "measured from the load, not the ending", { 0s, 1s, 3s, 64s }, { 0s, 1s, 2s, 4s } },
    };
    for (auto const& c : cases) {
        WebProcessRecovery recovery;
        auto const start = WebProcessRecovery::Clock::time_point {} + 1000h;
        std::vector<std::chrono::seconds> waits;
        for (auto at : c.ended_at)
            waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(recovery.process_ended(start + at)));
        EXPECT_EQ(waits, c.waits) << c.name;
    }
}
