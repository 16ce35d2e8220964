#pragma once

// The development hub in the real window on a private display, with the local site on the
// addresses the hub is built for. The site's hub page tells the test what it does.

#include "support/minisign_key.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_input.hpp"
#include "support/window_session.hpp"
#include "testbed/site/demo_site.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace quillfrost_hub::testing {

// The amber of the offline launcher's "Offline" pills; the hub page never uses it.
inline constexpr const char* launcher_colour = "#D9A441";

class HubOnSite {
public:
    HubOnSite()
    {
        // The development hub installs into the build folder's demo Applications folder.
        std::filesystem::remove_all(demo_site::demo_applications_dir());
        std::filesystem::create_directories(demo_site::demo_applications_dir());
    }

    ~HubOnSite()
    {
        // The hub goes first: a page that loses its site hands over to the offline launcher.
        m_hub.reset();
        m_site.reset();
        std::filesystem::remove_all(demo_site::demo_applications_dir());
    }

    void start_site(demo_site::Walk walk)
    {
        auto options = demo_site::built_site_options();
        options.walk = walk;
        options.reporting = true;
        options.on_report = [this](const std::string& step, const std::string& detail) { m_reports.add(step, detail); };
        auto site = demo_site::DemoSite::start(options);
        // Another window test on this machine may hold the development ports for a while.
        for (int tries = 0; !site && site.message().find("is taken") != std::string::npos && tries < 60; ++tries) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            site = demo_site::DemoSite::start(options);
        }
        ASSERT_TRUE(site) << site.message();
        m_site = std::move(*site);
    }

    void stop_site() { m_site.reset(); }

    // `environment` (NAME=VALUE) reaches the hub and the stand-in tools it runs.
    void start_hub(
        const std::filesystem::path& executable = development_hub_executable(), std::vector<std::string> environment = {})
    {
        ASSERT_TRUE(m_display.running()) << "Xvfb did not start";
        environment.push_back("QUILLFROST_OPEN_LOG=" + open_log().string());
        m_hub = std::make_unique<HubProcess>(executable, m_display, m_home.path(), environment);
    }

    std::optional<std::string> report(const std::string& step, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return m_reports.wait_for(step, limit);
    }

    // Every report of one step so far, after waiting until there are at least `count`.
    std::vector<std::string> reports_of(const std::string& step, size_t count, std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::vector<std::string> found;
            for (auto const& [key, value] : m_reports.all())
                if (key == step)
                    found.push_back(value);
            if (found.size() >= count || std::chrono::steady_clock::now() >= deadline)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // The stand-in open's calls, one line each, once at least one has been logged.
    std::vector<std::string> open_calls(std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(open_log()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::string> calls;
        std::istringstream lines(read_file(open_log()));
        for (std::string line; std::getline(lines, line);)
            calls.push_back(line);
        return calls;
    }

    std::filesystem::path open_log() const { return m_home / "open.log"; }
    const XvfbDisplay& display() const { return m_display; }
    const TemporaryFolder& home() const { return m_home; }
    std::string hub_output() const { return m_hub ? m_hub->output() : std::string(); }
    bool hub_running() const { return m_hub && m_hub->running(); }
    pid_t hub_pid() const { return m_hub ? m_hub->pid() : -1; }

private:
    XvfbDisplay m_display;
    PageReports m_reports;
    TemporaryFolder m_home;
    std::unique_ptr<demo_site::DemoSite> m_site;
    std::unique_ptr<HubProcess> m_hub;
};

}
