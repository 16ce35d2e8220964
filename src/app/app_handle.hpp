#pragma once

#include "app/channel.hpp"
#include "app/configuration.hpp"
#include "sys/task_runtime.hpp"

namespace quillfrost_hub {

namespace shell {
// The window shell sits above this folder; a handle only refers to it, and the code that
// calls it includes its header.
class Shell;
}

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
