// Which pages get the bridge, without a window: the condition the bridge script checks first.

#include "shell/page_bridge.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::shell;

TEST(PageBridgeCondition, FrontEndsOfOneOriginGetTheSameCondition)
{
    // A page's location gives the host in lower case and no port for the scheme's default, so
    // the condition must hold the front end the same way however its address was written.
    auto const condition = local_page_condition("https://quillfrost.pro/hub");
    for (auto const* written : { "https://Quillfrost.PRO/hub", "https://quillfrost.pro:443/hub", "HTTPS://quillfrost.pro/other" })
        EXPECT_EQ(local_page_condition(written), condition) << written;
    EXPECT_NE(local_page_condition("https://quillfrost.pro:8443/hub"), condition);
    EXPECT_NE(condition.find(R"(window.location.port === "")"), std::string::npos) << condition;
}
