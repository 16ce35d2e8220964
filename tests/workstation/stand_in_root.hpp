#pragma once

#include "support/temporary_folder.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quillfrost_hub::testing {

// A private copy of the stand-in macOS system root, so that each test can switch tools into
// other states (.standin/state/<tool>) or remove files without touching the others.
class StandInRoot {
public:
    StandInRoot()
    {
        std::filesystem::copy(std::filesystem::path(QUILLFROST_SOURCE_DIR) / "testbed/macos-tools/root", path(),
            std::filesystem::copy_options::recursive);
    }

    std::filesystem::path path() const { return m_folder / "root"; }

    void set_state(const std::string& tool, const std::string& state) const
    {
        std::ofstream(path() / ".standin/state" / tool) << state << "\n";
    }

    void remove(const std::string& relative_path) const { std::filesystem::remove_all(path() / relative_path); }

private:
    TemporaryFolder m_folder;
};

// A small executable shell script.
inline std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/bash\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// True while the process exists and is not a zombie waiting to be reaped.
inline bool process_running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content))
        return false;
    auto state_at = content.rfind(')');
    return state_at != std::string::npos && state_at + 2 < content.size() && content[state_at + 2] != 'Z';
}

// True while the process exists at all, a zombie included: a child that was not reaped.
inline bool process_exists(pid_t pid)
{
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// The pid a script wrote into a file, once it is there.
inline std::optional<pid_t> read_pid(const std::filesystem::path& file)
{
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid)
        return pid;
    return std::nullopt;
}

}
