#include "support/child_processes.hpp"

#include "sys/process/tool_watcher.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace quillfrost_hub::testing {

size_t own_child_processes()
{
    size_t children = 0;
    auto const self = std::to_string(getpid());
    auto const watcher = tool_watcher_process();
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        if (watcher && name == std::to_string(*watcher))
            continue;
        // A process can end between the listing and the read, whose error getline turns into a
        // failed stream: such a process is no child any more.
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat))
            continue;
        auto end_of_name = stat.rfind(')');
        if (end_of_name == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(end_of_name + 1));
        std::string state, parent;
        fields >> state >> parent;
        children += parent == self;
    }
    return children;
}

}
