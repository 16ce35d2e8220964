// Invocations as the page may send them: any command name of the nine, the updater's page
// commands (or another name), any JSON
// value as its arguments. Every accepted invocation is answered exactly once, every refused
// or declined one not at all.

#include "fuzz_hub.hpp"
#include "fuzz_input.hpp"
#include "main/command_handler.hpp"

#include <atomic>
#include <cstdlib>

using namespace quillfrost_hub;

namespace {

class CountingResponder final : public shell::Responder {
public:
    void resolve(const std::string&) override { ++answers; }
    void reject(const std::string&) override { ++answers; }
    std::atomic<int> answers { 0 };
};

const char* const commands[] = { "get_build_id", "show_offline", "launch_app", "install_app", "check_updates", "get_hub_version",
    "workstation_check", "get_installed_apps", "install_hub_update", "plugin:updater|check", "plugin:updater|download",
    "plugin:updater|install", "plugin:updater|download_and_install", "no_such_command" };

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::FuzzInput input(data, size);
    std::string command = commands[input.byte() % std::size(commands)];
    auto text = input.rest();
    // Read as the window and the runner read arguments: nothing nested deeper than the limit.
    auto read = read_json(text);
    Json arguments = read ? std::move(*read) : Json(text);

    auto& hub = fuzzing::fuzz_hub();
    auto responder = std::make_shared<CountingResponder>();
    auto dispatched = dispatch_command(hub.app(), { command, std::move(arguments), responder });
    hub.tasks().wait_until_idle();
    int expected = dispatched.kind == shell::Dispatch::Kind::Accepted ? 1 : 0;
    if (responder->answers != expected)
        std::abort();
    return 0;
}
