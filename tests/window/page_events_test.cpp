// Events on their way to the page, without a window: what the main loop sees of them.

#include "shell/webkitgtk/main_thread.hpp"
#include "shell/webkitgtk/page_events.hpp"

#include <future>
#include <glib.h>
#include <gtest/gtest.h>
#include <thread>

using namespace quillfrost_hub::shell::webkitgtk;
using namespace std::chrono_literals;

TEST(PageEvents, AnEventSentOnTheMainThreadIsDeliveredThereAtOnce)
{
    std::vector<std::string> delivered;
    PageEvents events([&](const std::string& script) { delivered.push_back(script); });
    // Nobody else holds the default main context, so a post from this thread runs at once, as
    // a post from the hub's main thread does. A thread that stays stuck shows a freeze.
    std::promise<void> sent;
    auto finished = sent.get_future();
    std::thread([&events, &sent] {
        mark_main_thread();
        events.add("install-progress", R"({"stage":"verifying"})");
        sent.set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(60s), std::future_status::ready) << "sending an event on the main thread froze it";
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], R"(window.__quillfrostDispatch("install-progress", {"stage":"verifying"});)");
}

TEST(PageEvents, EventsThatWaitForTheMainLoopArriveTogetherInOrder)
{
    std::vector<std::string> delivered;
    PageEvents events([&](const std::string& script) { delivered.push_back(script); });
    // While this thread owns the main context, other threads' posts wait for its next iteration.
    auto* context = g_main_context_default();
    ASSERT_TRUE(g_main_context_acquire(context));
    std::thread([&events] {
        for (int i = 1; i <= 3; ++i)
            events.add("install-progress", std::to_string(i));
    }).join();
    EXPECT_TRUE(delivered.empty());
    while (g_main_context_iteration(context, FALSE)) { }
    g_main_context_release(context);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0],
        R"(window.__quillfrostDispatch("install-progress", 1);)"
        R"(window.__quillfrostDispatch("install-progress", 2);)"
        R"(window.__quillfrostDispatch("install-progress", 3);)");
}
