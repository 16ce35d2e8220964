#include "commands/app_handle.hpp"
#include "loader/loader_handler.hpp"
#include "main/command_handler.hpp"
#include "main/configuration.hpp"
#include "main/setup_step.hpp"
#include "main/startup.hpp"
#include "shell/webkitgtk/webkit_application.hpp"

using namespace quillfrost_hub;

int main()
{
    auto configuration = build_configuration_or_exit([] { return build_configuration(compiled_build_settings()); });

    static RemoteUrl remote_url;
    static TaskRuntime tasks;
    std::unique_ptr<AppHandle> app;

    shell::Registration registration;
    registration.setup = [&](shell::Shell& shell) {
        app = std::make_unique<AppHandle>(AppHandle { configuration, remote_url, shell, tasks });
        run_setup_step(shell, configuration, remote_url);
    };
    registration.loader_scheme = [&](const std::string& path) { return loader::respond(*app, path); };
    registration.commands = [&](shell::Invocation invocation) { return dispatch_command(*app, std::move(invocation)); };

    auto ran = shell::run_webkit_application(configuration, registration);
    if (!ran)
        stop("error while running Quillfrost: " + ran.message());
    return 0;
}
