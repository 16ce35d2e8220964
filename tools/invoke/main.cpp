// quillfrost-hub-invoke: runs one of the hub's commands without a window.
//
//   quillfrost-hub-invoke [--config FILE] COMMAND [ARGS-JSON]
//   quillfrost-hub-invoke --help | -h | --version
//
// Events go to standard error as one JSON line each, the result (or the error text as a JSON
// string) is the last line of standard output. Exit 0 on success, 1 on a command error,
// 2 on bad usage or a refused invocation.

#include "app/app_handle.hpp"
#include "app/configuration.hpp"
#include "command_line.hpp"
#include "help_text.hpp"
#include "main/command_handler.hpp"
#include "runner_config.hpp"
#include "shell/headless/headless_hub.hpp"
#include "sys/files/regular_file.hpp"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>

using namespace quillfrost_hub;

namespace {

// Lets main block until the command has answered, on whichever thread that happens. The mutex
// guards the text, the outcome and the settled flag together.
class WaitingResponder final : public shell::Responder {
public:
    void resolve(const std::string& json_text) override { settle(json_text, true); }
    // The result arrives as JSON text already, while an error message is plain text. It is encoded
    // here, so main can print either one unchanged.
    void reject(const std::string& message) override { settle(to_compact_json(Json(message)), false); }

    std::pair<std::string, bool> wait()
    {
        std::unique_lock lock(m_mutex);
        // The condition is tested before sleeping, so an answer given before this call is not
        // missed, and a wake-up without an answer goes back to waiting. There is no time limit.
        m_settled_condition.wait(lock, [this] { return m_settled; });
        return { m_text, m_succeeded };
    }

private:
    void settle(const std::string& text, bool succeeded)
    {
        std::lock_guard lock(m_mutex);
        // The first answer stands; a later one changes neither the text nor the outcome.
        if (m_settled)
            return;
        m_text = text;
        m_succeeded = succeeded;
        m_settled = true;
        m_settled_condition.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_settled_condition;
    bool m_settled { false };
    bool m_succeeded { false };
    std::string m_text;
};

// A refused invocation is answered as the window answers it.
int refuse(const std::string& refusal)
{
    std::cout << to_compact_json(Json(refusal)) << std::endl;
    return 2;
}

// Returns the exit status, so that main can report a problem and leave in one statement. Nothing
// goes to standard output.
int usage(const std::string& problem)
{
    std::cerr << runner_name << ": " << problem << "\n"
              << usage_text() << "Run `" << runner_name << " --help` for the commands and the config keys.\n";
    return 2;
}

// Far more than the config's few keys need; a FIFO, a device or a huge file in its place would
// otherwise hang the runner or fill its memory.
constexpr size_t longest_config = 1 << 20;

Result<std::string> read_config_file(const std::string& path)
{
    auto text = read_small_regular_file(path, longest_config);
    if (!text)
        return make_error("cannot read the config file " + path + ": " + small_regular_file_problem(path, longest_config));
    return std::move(*text);
}

Result<Json> read_json_file(const std::string& path)
{
    auto text = read_config_file(path);
    if (!text)
        return text.error();
    return read_config_text(path, *text);
}

}

int main(int argc, char** argv)
{
    auto command_line = read_command_line({ argv + 1, argv + argc });
    if (!command_line)
        return usage(command_line.message());
    if (command_line->action == CommandLine::Action::ShowHelp) {
        std::cout << help_text();
        return 0;
    }
    if (command_line->action == CommandLine::Action::ShowVersion) {
        std::cout << shipped_build_settings().version << "\n";
        return 0;
    }
    Json config_document = Json::object();
    if (command_line->config_file) {
        auto document = read_json_file(*command_line->config_file);
        if (!document)
            return usage(document.message());
        config_document = std::move(*document);
    }

    auto runner_config = read_runner_config(config_document);
    if (!runner_config)
        return usage(runner_config.message());
    auto configuration = build_configuration(runner_config->settings);
    if (!configuration)
        return usage(configuration.message());
    // The hub refuses to start with a plain-http update endpoint unless insecure transport is
    // allowed; the runner refuses to run any command with it.
    if (auto endpoints = check_updater_endpoints(configuration->updater); !endpoints) {
        std::cout << to_compact_json(Json(endpoints.message())) << std::endl;
        return 2;
    }

    Json command_arguments = Json::object();
    if (command_line->arguments) {
        auto arguments = read_json(*command_line->arguments);
        // Arguments nested too deep are refused as the window refuses them; none of them was copied.
        if (!arguments && arguments.message() == json_nesting_error)
            return refuse(shell::arguments_error(command_line->command, json_nesting_error));
        if (!arguments || !arguments->is_object())
            return usage("the arguments must be a JSON object");
        command_arguments = std::move(*arguments);
    }

    auto remote_url = runner_config->remote_url.value_or(choose_remote_url(*configuration));
    auto version = configuration->identity.version;
    auto bundle_identifier = configuration->identity.bundle_identifier;
    shell::HeadlessHub hub(std::move(*configuration),
        {
            .remote_url = std::move(remote_url),
            .shell = {
                .has_main_window = true,
                .version = std::move(version),
                .data_dir = runner_config->settings.data_dir,
                .bundle_identifier = std::move(bundle_identifier),
                .event_sink =
                    [](const std::string& event, const std::string& payload) {
                        std::fprintf(stderr, "{\"event\":%s,\"payload\":%s}\n", to_compact_json(Json(event)).c_str(),
                            payload.c_str());
                        std::fflush(stderr);
                    },
            },
        });
    auto const& app = hub.app();

    auto responder = std::make_shared<WaitingResponder>();
    auto const& command = command_line->command;
    auto dispatch = dispatch_command(app, { command, std::move(command_arguments), responder });
    if (dispatch.kind == shell::Dispatch::Kind::Declined) {
        std::cerr << runner_name << ": unknown command `" << command << "`; `" << runner_name << " --help` lists the commands\n";
        std::cout << to_compact_json(Json(shell::unknown_command_error(command))) << std::endl;
        return 2;
    }
    if (dispatch.kind == shell::Dispatch::Kind::Refused)
        return refuse(dispatch.refusal);
    auto [text, succeeded] = responder->wait();
    hub.tasks().wait_until_idle();
    std::cout << text << std::endl;
    return succeeded ? 0 : 1;
}
