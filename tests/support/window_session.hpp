#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillfrost_hub::testing {

// A private X display on Xvfb for tests of the real window. Stopped when the object goes away.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool running() const { return m_pid > 0 && !m_name.empty(); }
    // ":N"
    const std::string& name() const { return m_name; }
    // Saves the whole screen as a PNG file; false when it could not be taken.
    bool save_screenshot(const std::filesystem::path& file) const;

private:
    pid_t m_pid { -1 };
    std::string m_name;
};

// One run of a hub executable on a display, with its own HOME and data folders.
// Ended (SIGTERM, then SIGKILL) when the object goes away.
class HubProcess {
public:
    HubProcess(const std::filesystem::path& executable, const XvfbDisplay& display, const std::filesystem::path& home,
        const std::vector<std::string>& extra_environment = {});
    ~HubProcess();
    HubProcess(const HubProcess&) = delete;
    HubProcess& operator=(const HubProcess&) = delete;

    bool running() const;
    pid_t pid() const { return m_pid; }
    // Waits for the process to end and gives its exit status, or nothing when it is still
    // running after the wait.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    std::string output() const;

private:
    pid_t m_pid { -1 };
    std::filesystem::path m_log;
    mutable std::optional<int> m_exit_status;
};

// What the test pages report with `fetch('/report?k=KEY&v=JSON')`, collected by the test.
class PageReports {
public:
    void add(const std::string& key, const std::string& value);
    // The first value reported under the key, waiting up to the limit for it.
    std::optional<std::string> wait_for(const std::string& key, std::chrono::milliseconds limit);
    std::vector<std::pair<std::string, std::string>> all() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<std::pair<std::string, std::string>> m_reports;
};

// The development hub's compiled-in front end lives on this port of localhost.
inline constexpr int development_front_end_port = 5174;

std::filesystem::path development_hub_executable();

}
