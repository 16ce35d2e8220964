#include "commands/commands.hpp"
#include "shell/headless/headless_hub.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

// The hub's update holds long work from its start, and lets it go however it ends; here it
// ends early, since the test program is no app bundle to replace.
TEST(HubUpdateLongWork, IsBegunAtTheStartAndEndedWhenTheUpdateFails)
{
    auto configuration = build_configuration(shipped_build_settings());
    ASSERT_TRUE(configuration) << configuration.message();
    shell::HeadlessHub hub(std::move(*configuration), {});
    auto updated = install_hub_update(hub.app(), std::nullopt);
    ASSERT_FALSE(updated);
    EXPECT_EQ(hub.shell().long_work_begun(), std::vector<std::string> { "Updating Quillfrost" });
    EXPECT_EQ(hub.shell().long_work_held(), 0u);
}
