// The shell's open operation through quillfrost-hub-invoke: the runner reaches it by the same
// dispatch as the window, with a stand-in system handler first on PATH that logs what it is given.

#include "support/hub_runner.hpp"
#include "support/temporary_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

class ShellOpenThroughRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(handlers());
        // The handler is `xdg-open` here and `open` on macOS; both names log the same way.
        for (auto const* name : { "xdg-open", "open" }) {
            auto path = handlers() / name;
            std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log().string() << "'\n";
            ::chmod(path.c_str(), 0755);
        }
    }

    std::filesystem::path handlers() const { return m_root / "handlers"; }
    std::filesystem::path log() const { return m_root / "opened.log"; }

    std::string opened() const
    {
        std::ifstream file(log());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    RunnerRun invoke(const std::string& arguments)
    {
        auto const* path = std::getenv("PATH");
        return run_runner(Json::object(), m_root / "config.json", "plugin:shell|open", arguments,
            { .environment = { "PATH=" + handlers().string() + ":" + (path ? path : "/usr/bin:/bin") } });
    }

    TemporaryFolder m_root;
};

}

TEST_F(ShellOpenThroughRunner, OpensWebMailAndTelephoneAddressesAndRefusesTheRest)
{
    struct Case {
        const char* arguments;
        int exit_code;
        std::string result;
    } const cases[] = {
        { R"({"path":"https://quillfrost.pro/help"})", 0, "null" },
        { R"({"path":"mailto:support@quillfrost.pro"})", 0, "null" },
        { R"({"path":"file:///etc/passwd"})", 1,
            R"("Not allowed to open this address with the system handler: file:///etc/passwd")" },
        { R"({"path":"https://quillfrost.pro/; touch pwned"})", 0, "null" },
        { R"({"path":5})", 2, R"("invalid args `path` for command `plugin:shell|open`: expected a string")" },
        { R"({})", 2, R"("invalid args `path` for command `plugin:shell|open`: expected a string")" },
    };
    for (auto const& c : cases) {
        auto outcome = invoke(c.arguments);
        EXPECT_EQ(outcome.exit_code, c.exit_code) << c.arguments;
        EXPECT_EQ(outcome.result(), c.result) << c.arguments;
    }
    // The runner's output closes only when the detached handler has ended too, so the log is
    // complete; the address reaches the handler whole, as one argument that no shell reads.
    EXPECT_EQ(opened(), "https://quillfrost.pro/help\nmailto:support@quillfrost.pro\nhttps://quillfrost.pro/; touch pwned\n");
}

TEST_F(ShellOpenThroughRunner, LongAddressesAndControlCharactersAreRefusedWithoutHarm)
{
    auto const web = [](size_t length) {
        std::string address = "https://quillfrost.pro/";
        return address + std::string(length - address.size(), 'a');
    };
    struct Case {
        std::string address;
        bool opened;
    } const cases[] = {
        { web(30000), false },
        { web(8192), true },
        { web(8193), false },
        { std::string("https://quillfrost.pro/a\0b", 26), false },
        { "https://quillfrost.pro/a\nb", false },
        { "https://quillfrost.pro/a\x7F", false },
        { "https://quillfrost.pro/a\u0085b", false },
        { "https://quillfrost.pro/caf\u00E9", true },
    };
    std::string expected_log;
    for (auto const& c : cases) {
        auto outcome = invoke(to_compact_json(Json { { "path", c.address } }));
        auto const shown = c.address.substr(0, 40);
        EXPECT_EQ(outcome.exit_code, c.opened ? 0 : 1) << shown;
        auto const refusal = "Not allowed to open this address with the system handler: " + c.address;
        EXPECT_EQ(outcome.result(), c.opened ? "null" : to_compact_json(Json(refusal))) << shown;
        if (c.opened)
            expected_log += c.address + "\n";
    }
    // Only what was checked and allowed reached the handler, each address whole.
    EXPECT_EQ(opened(), expected_log);
}
