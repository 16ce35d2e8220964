#include "main/setup_step.hpp"

#include "main/startup.hpp"
#include "sys/http/url.hpp"
#include "sys/panic.hpp"
#include "sys/process/joining_thread.hpp"

#include <thread>

namespace quillfrost_hub {

void run_setup_step(
    shell::Shell& shell, const Configuration& configuration, RemoteUrl& remote_url, std::chrono::milliseconds wait)
{
    auto window = shell.find_window(configuration.window.label);
    if (!window)
        return;
    (void)window->set_background_colour(window_background);
    (void)window->set_webview_background_colour(window_background);

    remote_url.set_once(choose_remote_url(configuration));
    auto remote = *remote_url.get();

    (void)window->navigate(start_page_url);

    try {
        start_thread_or_panic([window, remote, wait] {
            std::this_thread::sleep_for(wait);
            run_delayed_navigation(*window, remote);
        }).detach();
    } catch (const Panic&) {
        // Thrown out of the setup step, this would abort the process from inside the window
        // shell; it is a start-up failure like any other, told in the start-up's own words.
        stop("failed to spawn thread");
    }
}

void run_delayed_navigation(shell::Window& window, const std::string& remote_url)
{
    auto current = window.current_url();
    if (!current)
        return;
    auto parsed = parse_url(*current);
    if (parsed && parsed->scheme == "loader")
        (void)window.navigate(remote_url);
}

}
