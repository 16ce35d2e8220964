#pragma once

#include "commands/channel.hpp"
#include "main/configuration.hpp"
#include "shell/shell.hpp"
#include "sys/task_runtime.hpp"

namespace quillfrost_hub {

// What every command and the loader handler get from the running application.
struct AppHandle {
    const Configuration& configuration;
    const RemoteUrl& remote_url;
    shell::Shell& shell;
    TaskRuntime& tasks;

    const BuildSettings& settings() const { return configuration.build; }
    bool qa_channel() const { return is_qa(remote_url); }
};

}
