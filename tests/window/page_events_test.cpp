// Events on their way to the page, without a window: what the main loop sees of them.

#include "shell/page_events.hpp"
#include "shell/webkitgtk/main_thread.hpp"

#include <future>
#include <glib.h>
#include <gtest/gtest.h>
#include <thread>

using namespace quillfrost_hub::shell;
using namespace quillfrost_hub::shell::webkitgtk;
using namespace std::chrono_literals;

TEST(PageEvents, AnEventSentOnTheMainThreadIsDeliveredThereAtOnce)
{
    std::vector<std::string> delivered;
    PageEvents events([&](const std::string& script) { delivered.push_back(script); }, main_queue());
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
    PageEvents events([&](const std::string& script) { delivered.push_back(script); }, main_queue());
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

TEST(PageEvents, EventsSoonAfterADeliveryWaitForTheSpacingAndThenArriveTogetherInOrder)
{
    constexpr auto spacing = 300ms;
    std::vector<std::string> delivered;
    PageEvents events([&](const std::string& script) { delivered.push_back(script); }, main_queue(), spacing);
    // Owning the main context makes this the main thread: posts run at once, timers on iteration.
    auto* context = g_main_context_default();
    ASSERT_TRUE(g_main_context_acquire(context));
    auto iterate_until = [&](size_t deliveries, std::chrono::steady_clock::duration longest) {
        auto const deadline = std::chrono::steady_clock::now() + longest;
        while (delivered.size() < deliveries && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(context, FALSE);
    };

    events.add("install-progress", "1");
    ASSERT_EQ(delivered.size(), 1u) << "the first event waits although nothing was delivered before it";
    auto const first = std::chrono::steady_clock::now();
    events.add("install-progress", "2");
    events.add("install-progress", "3");
    EXPECT_EQ(delivered.size(), 1u) << "events right after a delivery went out at once";
    iterate_until(2, 60s);
    ASSERT_EQ(delivered.size(), 2u) << "the waiting events never arrived";
    EXPECT_GE(std::chrono::steady_clock::now() - first, spacing - 10ms);
    EXPECT_EQ(delivered[1],
        R"(window.__quillfrostDispatch("install-progress", 2);)"
        R"(window.__quillfrostDispatch("install-progress", 3);)");

    // Before a command's answer the waiting events go at once, and nothing is sent twice.
    events.add("install-progress", "4");
    events.deliver_waiting();
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[2], R"(window.__quillfrostDispatch("install-progress", 4);)");
    iterate_until(4, 2 * spacing);
    EXPECT_EQ(delivered.size(), 3u);
    g_main_context_release(context);
}
