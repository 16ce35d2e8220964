// A web content process that ends leaves no blank window: the window goes back to the start page,
// which goes on to the site, or to the offline launcher when the site is down.

#include "hub_on_site.hpp"

#include <csignal>
#include <fstream>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

std::string process_name(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

pid_t parent_of(pid_t pid)
{
    // "PID (NAME) STATE PPID …": the name may hold spaces and parentheses, the last ")" ends it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto end = line.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream rest(line.substr(end + 1));
    std::string state;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// The hub's web content processes: WebKit's "WebKitWebProcess", below the hub (a sandbox may stand
// between them).
std::vector<pid_t> web_processes_of(pid_t hub)
{
    std::vector<pid_t> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = std::stoi(name);
        if (process_name(pid).rfind("WebKitWebProces", 0) != 0)
            continue;
        for (pid_t above = parent_of(pid); above > 1; above = parent_of(above)) {
            if (above == hub) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

void end_web_processes(pid_t hub)
{
    auto processes = web_processes_of(hub);
    ASSERT_FALSE(processes.empty()) << "the hub has no web content process";
    for (auto pid : processes)
        kill(pid, SIGKILL);
}

}

TEST(HubOnSite, AWindowWhoseWebProcessEndedGoesBackToTheStartPageAndOnToTheSiteOrTheLauncher)
{
    HubOnSite session;
    ASSERT_NO_FATAL_FAILURE(session.start_site(demo_site::Walk::None));
    ASSERT_NO_FATAL_FAILURE(session.start_hub());
    ASSERT_EQ(session.reports_of("loaded", 1, 60s).size(), 1u) << "the site did not load\n" << session.hub_output();

    ASSERT_NO_FATAL_FAILURE(end_web_processes(session.hub_pid()));
    EXPECT_EQ(session.reports_of("loaded", 2, 60s).size(), 2u) << "the site did not come back\n" << session.hub_output();

    // Without the site the start page gives way to the offline launcher.
    session.stop_site();
    ASSERT_NO_FATAL_FAILURE(end_web_processes(session.hub_pid()));
    EXPECT_TRUE(wait_for_colour(session.display(), launcher_colour, 60s)) << "no offline launcher\n" << session.hub_output();
    EXPECT_TRUE(session.hub_running()) << session.hub_output();
}
