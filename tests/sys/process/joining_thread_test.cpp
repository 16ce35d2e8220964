/*
 * Checks that an exception thrown by a thread's work never ends the process but becomes the error
 * that join returns. The first test joins by hand and compares messages; the second lets move
 * assignment and destruction do the waiting.
 */
#include "sys/process/joining_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

using namespace quillfrost_hub;

TEST(JoiningThread, WhatTheWorkThrowsIsTheJoinersError)
{
    struct Case {
        const char* name;
        std::function<void()> work;
        const char* error; // null: the work ended normally
    };
    // An int carries no description, so throwing 7 yields a fixed text.
    Case const cases[] = {
        { "ends normally", [] {}, nullptr },
        { "runs out of memory", [] { throw std::bad_alloc(); }, "out of memory" },
        { "throws a described exception", [] { throw std::runtime_error("the volume is busy"); }, "the volume is busy" },
        { "throws something else", [] { throw 7; }, "ended abnormally" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto thread = JoiningThread::start(row.work);
        ASSERT_TRUE(thread) << thread.message();
        auto joined = thread->join();
        if (row.error) {
            ASSERT_FALSE(joined);
            EXPECT_EQ(joined.message(), row.error);
        } else {
            EXPECT_TRUE(joined) << joined.message();
        }
        // A join that reports an error has still ended the thread, so nothing is left to join.
        EXPECT_FALSE(thread->joinable());
    }
}

TEST(JoiningThread, ThreadsThatThrowAndAreNotJoinedByHandLeaveTheProcessRunning)
{
    // Declared outside the block so that it outlives the threads that increment it.
    std::atomic<int> ran { 0 };
    auto throwing = [&ran] {
        ++ran;
        throw std::bad_alloc();
    };
    {
        auto first = JoiningThread::start(throwing);
        ASSERT_TRUE(first) << first.message();
        auto second = JoiningThread::start(throwing);
        ASSERT_TRUE(second) << second.message();
        // The thread the second held is waited for and its failure dropped; the first's
        // failure moves with it.
        *second = std::move(*first);
        auto joined = second->join();
        ASSERT_FALSE(joined);
        EXPECT_EQ(joined.message(), "out of memory");
        // Left unjoined: its destructor waits at the end of the block and discards the error.
        auto dropped = JoiningThread::start(throwing);
        ASSERT_TRUE(dropped) << dropped.message();
    }
    EXPECT_EQ(ran.load(), 3);
}
