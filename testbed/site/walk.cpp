// quillfrost-demo-walk: the demo on a machine without a display. Runs the development hub on
// a private Xvfb display against the local site, lets the hub page walk the main road
// (install Corvane, open it, run the workstation check), takes the site down, waits for the
// offline launcher, and saves a screenshot of every stage. `quillfrost-demo-walk --help` tells
// how to run it; everything it starts ends with it, also on Ctrl-C.

#include "support/hub_bundle.hpp"
#include "support/minisign_key.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_input.hpp"
#include "support/window_session.hpp"
#include "testbed/site/demo_site.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

using namespace quillfrost_hub;
using namespace quillfrost_hub::demo_site;
using namespace quillfrost_hub::testing;
using namespace std::chrono_literals;

namespace {

std::atomic<bool> interrupted { false };

constexpr const char* help_text = R"(usage: quillfrost-demo-walk [--throttle BYTES_PER_SECOND]
The demo on a machine without a display: runs the development hub on a private Xvfb display
against the local site, lets the hub page install Corvane, open it and run the workstation check,
takes the site down, waits for the offline launcher, and saves a screenshot of every stage under
the build folder's demo/screenshots. Everything it starts ends with it, also on Ctrl-C.

  --throttle BYTES_PER_SECOND   serve downloads at this speed, so that the progress bar can be
                                seen (default 409600)
  -h, --help                    print this help and exit
)";

int refuse(const std::string& problem)
{
    std::fprintf(stderr, "quillfrost-demo-walk: %s; `quillfrost-demo-walk --help` lists the options\n", problem.c_str());
    return 2;
}

// The amber of the launcher's "Offline" pills; the hub page never uses it.
constexpr const char* launcher_colour = "#D9A441";

class RoadWalk {
public:
    explicit RoadWalk(std::filesystem::path screenshots)
        : m_screenshots(std::move(screenshots))
    {
    }

    // Waits for the page's report of a step; nothing when the page does not get there.
    std::optional<std::string> step(const std::string& name, std::chrono::seconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!interrupted && std::chrono::steady_clock::now() < deadline) {
            if (auto detail = m_reports.wait_for(name, 200ms))
                return detail;
        }
        if (!interrupted)
            std::fprintf(stderr, "demo: the page did not report \"%s\"\n", name.c_str());
        return std::nullopt;
    }

    void shoot(const XvfbDisplay& display, const std::string& file, const std::string& what)
    {
        wait_for_painted_page(display, 20s);
        auto path = m_screenshots / file;
        if (display.save_screenshot(path))
            std::printf("  %-28s %s\n", what.c_str(), path.c_str());
        else
            std::fprintf(stderr, "demo: could not take the screenshot %s\n", path.c_str());
        std::fflush(stdout);
    }

    PageReports& reports() { return m_reports; }

private:
    std::filesystem::path m_screenshots;
    PageReports m_reports;
};

void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    uint64_t throttle = 400 * 1024;
    // Read whole before anything starts: help and a refusal leave the demo folder, Xvfb and the
    // site alone.
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "-h" || option == "--help") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (option != "--throttle")
            return refuse("unknown option `" + option + "`");
        if (i + 1 == argc)
            return refuse("`--throttle` needs a value");
        auto value = whole_number(argv[++i]);
        if (!value)
            return refuse(std::string("`--throttle` takes a number of bytes per second, not `") + argv[i] + "`");
        throttle = *value;
    }
    std::signal(SIGINT, [](int) { interrupted = true; });
    std::signal(SIGTERM, [](int) { interrupted = true; });

    auto demo = demo_dir();
    auto screenshots = demo / "screenshots";
    std::filesystem::remove_all(screenshots);
    std::filesystem::remove_all(demo_applications_dir());
    std::filesystem::create_directories(demo_applications_dir());
    std::filesystem::remove_all(demo / "home");
    auto open_log = demo / "open.log";
    std::filesystem::remove(open_log);
    auto hub_executable = copy_hub_into_bundle(demo);

    XvfbDisplay display;
    if (!display.running()) {
        std::fprintf(stderr, "demo: Xvfb did not start\n");
        return 1;
    }
    RoadWalk walk(screenshots);
    auto options = built_site_options();
    options.walk = demo_site::Walk::Road;
    options.reporting = true;
    options.throttle_bytes_per_second = throttle;
    // Pictures are taken while the page waits for the site's answer to its report, so each shows
    // the stage it names; the progress bar is taken while the throttled download goes on.
    const std::map<std::string, std::pair<std::string, std::string>> pictures {
        { "apps", { "1-hub-page.png", "hub page" } },
        { "mid-install", { "2-installing.png", "installing (progress bar)" } },
        { "installed", { "3-installed.png", "installed" } },
        { "workstation", { "4-workstation.png", "workstation check" } },
    };
    options.on_report = [&walk, &display, &pictures, &open_log](const std::string& step, const std::string& detail) {
        if (auto picture = pictures.find(step); picture != pictures.end()) {
            std::this_thread::sleep_for(300ms); // the frame after the change the report tells of
            walk.shoot(display, picture->second.first, picture->second.second);
        }
        if (step == "apps")
            say("Installing Corvane...");
        if (step == "installed")
            std::printf("  installed into %s\n", demo_applications_dir().c_str());
        if (step == "opened") {
            std::this_thread::sleep_for(300ms); // the stand-in open writes its line as it ends
            std::printf("  opened: %s; the stand-in open was called with: %s", detail.c_str(),
                std::filesystem::exists(open_log) ? read_file(open_log).c_str() : "(nothing yet)\n");
            say("Running the workstation check...");
        }
        walk.reports().add(step, detail);
    };
    auto site = DemoSite::start(options);
    if (!site) {
        std::fprintf(stderr, "demo: %s\n", site.message().c_str());
        return 1;
    }
    std::printf(
        "Local site at %s, downloads and update feed at %s\n", (*site)->page_url().c_str(), (*site)->secure_origin().c_str());
    std::printf("Development hub %s on Xvfb display %s\n", hub_executable.c_str(), display.name().c_str());
    HubProcess hub(hub_executable, display, demo / "home", { "QUILLFROST_OPEN_LOG=" + open_log.string() });

    int status = 1;
    [&] {
        if (!walk.step("apps", 60s))
            return;
        if (!walk.step("mid-install", 60s))
            return;
        if (!walk.step("installed", 120s))
            return;
        if (!walk.step("opened", 30s))
            return;
        if (!walk.step("workstation", 120s))
            return;
        if (!walk.step("road-done", 30s))
            return;
        say("Taking the site down...");
        (*site)->stop();
        auto launcher_shown = [&] {
            for (int tries = 0; tries < 80 && !interrupted; ++tries) {
                if (screen_shows_colour(display, launcher_colour))
                    return true;
                std::this_thread::sleep_for(500ms);
            }
            return false;
        };
        if (!launcher_shown()) {
            if (!interrupted)
                std::fprintf(stderr, "demo: the offline launcher did not show\n");
            return;
        }
        walk.shoot(display, "5-offline-launcher.png", "offline launcher");
        status = 0;
    }();
    if (interrupted)
        say("Interrupted.");
    if (status != 0 && !interrupted)
        std::fprintf(stderr, "demo: the hub's output:\n%s\n", hub.output().c_str());
    if (status == 0)
        std::printf("Screenshots are in %s\n", screenshots.c_str());
    return interrupted ? 130 : status;
}
