#include "app/app_handle.hpp"
#include "app/configuration.hpp"
#include "loader/loader_handler.hpp"
#include "main/command_handler.hpp"
#include "main/setup_step.hpp"
#include "main/startup.hpp"
#include "shell/window_application.hpp"

#include <cstdio>
#include <cstdlib>

using namespace quillfrost_hub;

namespace {

// The development hub shows the page of a development server on this machine; the shipped
// hub shows the maker's site.
BuildSettings compiled_build_settings()
{
#ifdef QUILLFROST_DEVELOPMENT_BUILD
    return development_build_settings();
#else
    return shipped_build_settings();
#endif
}

// Quitting ends the process at once: command tasks and the delayed navigation end with it, and
// no static destructor runs under a thread that is still downloading.
[[noreturn]] void end_hub()
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

shell::WindowOptions window_options(const Configuration& configuration)
{
    return {
        .window_label = configuration.window.label,
        .title = configuration.window.title,
        .width = configuration.window.width,
        .height = configuration.window.height,
        .minimum_width = configuration.window.minimum_width,
        .minimum_height = configuration.window.minimum_height,
        .prefer_dark_theme = configuration.window.theme == Theme::Dark,
        .front_end_url = configuration.front_end_url,
        .start_page_url = start_page_url,
        .version = configuration.identity.version,
        .bundle_identifier = configuration.identity.bundle_identifier,
        .data_dir = configuration.build.data_dir,
        .end_process = end_hub,
    };
}

}

int main()
{
    auto configuration = build_configuration_or_exit([] { return build_configuration(compiled_build_settings()); });

    // Both live until the process ends; nothing waits for running tasks at quit.
    auto& remote_url = *new RemoteUrl;
    auto& tasks = *new TaskRuntime;
    std::unique_ptr<AppHandle> app;

    shell::Registration registration;
    registration.setup = [&](shell::Shell& shell) {
        app = std::make_unique<AppHandle>(AppHandle { configuration, remote_url, shell, tasks });
        run_setup_step(shell, configuration, remote_url);
    };
    registration.loader_scheme = [&](const shell::SchemeRequest& request) { return loader::respond(*app, request); };
    registration.commands = [&](const shell::Invocation& invocation) { return dispatch_command(*app, invocation); };

    // The hub does not start with a plain-http update endpoint unless insecure transport is allowed.
    Result<void> ran = check_updater_endpoints(configuration.updater);
    if (ran)
        ran = shell::run_window_application(window_options(configuration), registration);
    if (!ran)
        stop("error while running Quillfrost: " + ran.message());
    end_hub();
}
