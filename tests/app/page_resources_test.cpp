/*
 * Checks a store that keeps one current value per C++ type and hands out an id for each. replace
 * puts in a value and retires the former one of that type, find looks it up, and take removes it;
 * both need the right id and the right type.
 */
#include "app/page_resources.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace quillfrost_hub;

namespace {

struct Update {
    std::string version;
};

}

TEST(PageResources, KeepsOnlyTheLatestOfEachKindAndGivesUpATakenOne)
{
    PageResources resources;
    auto first_update = resources.replace(Update { "0.2.0" });
    auto package = resources.replace(std::string("package bytes"));
    auto second_update = resources.replace(Update { "0.3.0" });

    auto former = resources.find<Update>(first_update);
    ASSERT_FALSE(former);
    // The message is built from the returned id, so the test does not depend on how ids are
    // numbered.
    EXPECT_EQ(former.message(), "resource id " + std::to_string(first_update) + " is invalid");
    auto latest = resources.find<Update>(second_update);
    ASSERT_TRUE(latest) << latest.message();
    EXPECT_EQ((*latest)->version, "0.3.0");
    EXPECT_FALSE(resources.find<std::string>(second_update)) << "an id names one kind only";

    // A newer update leaves the package of another kind where it was.
    auto taken = resources.take<std::string>(package);
    ASSERT_TRUE(taken) << taken.message();
    EXPECT_EQ(**taken, "package bytes");
    EXPECT_FALSE(resources.take<std::string>(package)) << "taken once";
    EXPECT_TRUE(resources.find<Update>(second_update));
}

TEST(PageResources, AValueStillInUseOutlivesItsReplacement)
{
    // What find returns shares ownership, so replacing the value must not destroy it under a
    // holder.
    PageResources resources;
    auto rid = resources.replace(std::string("in use"));
    auto held = resources.find<std::string>(rid);
    ASSERT_TRUE(held);
    resources.replace(std::string("newer"));
    EXPECT_EQ(**held, "in use");
}
