#pragma once

#include "app/app_handle.hpp"
#include "shell/headless/headless_shell.hpp"

#include <optional>
#include <string>

namespace quillfrost_hub::shell {

// The hub without a window: a configuration, its remote URL, a headless shell, a task runtime
// and the app handle over them, put together the one way the runner, fuzzing, benchmarks and
// tests all need. Its tasks are waited for before any of it goes.
class HeadlessHub {
public:
    struct Options {
        // Recorded as the remote URL; none leaves it unrecorded, as before the setup step.
        std::optional<std::string> remote_url;
        HeadlessShell::Options shell;
    };

    HeadlessHub(Configuration configuration, Options options);
    ~HeadlessHub();
    HeadlessHub(const HeadlessHub&) = delete;
    HeadlessHub& operator=(const HeadlessHub&) = delete;

    // Lives as long as the object: tasks keep a reference to it.
    const AppHandle& app() const { return m_app; }
    const Configuration& configuration() const { return m_configuration; }
    // For a test that changes a setting between commands.
    Configuration& configuration() { return m_configuration; }
    const RemoteUrl& remote_url() const { return m_remote_url; }
    HeadlessShell& shell() { return m_shell; }
    TaskRuntime& tasks() { return m_tasks; }

private:
    Configuration m_configuration;
    RemoteUrl m_remote_url;
    HeadlessShell m_shell;
    TaskRuntime m_tasks;
    AppHandle m_app { m_configuration, m_remote_url, m_shell, m_tasks };
};

}
