#pragma once

#include "app/channel.hpp"
#include "app/configuration.hpp"
#include "app/page_resources.hpp"
#include "sys/process/task_runtime.hpp"

#include <memory>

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
    // Shared by every copy of the handle: the page names its entries again in later calls.
    std::shared_ptr<PageResources> page_resources { std::make_shared<PageResources>() };

    const BuildSettings& settings() const { return configuration.build; }
    bool qa_channel() const { return is_qa(remote_url); }
};

}
