// quillfrost-demo-site: the local stand-in of the maker's site, for the demo and for people
// trying the development hub by hand.
//   quillfrost-demo-site --keys DIR --content DIR --page FILE [--page-port 5174] [--secure-port 5175]
//                        [--throttle BYTES_PER_SECOND] [--walk road|return|hub-update|install-timing] [--report]
//                        [--pause-after STEP]
// Runs until SIGINT or SIGTERM. Prints "site ready PAGE_URL" once both servers listen, and with
// --report each report of the page as "report STEP DETAIL". With --pause-after, the page's report
// of that step is answered only once a line arrives on standard input: a benchmark uses it to
// take turns with the page.

#include "testbed/site/demo_site.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>

using namespace quillfrost_hub::demo_site;

namespace {

int usage(const char* message)
{
    std::fprintf(stderr, "quillfrost-demo-site: %s\n", message);
    return 2;
}

}

int main(int argc, char** argv)
{
    SiteOptions options;
    std::string pause_after;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool has_value = i + 1 < argc;
        if (option == "--report") {
            options.reporting = true;
            continue;
        }
        if (!has_value)
            return usage(("missing value for " + option).c_str());
        std::string value = argv[++i];
        if (option == "--keys")
            options.keys_dir = value;
        else if (option == "--content")
            options.content_dir = value;
        else if (option == "--page")
            options.page_file = value;
        else if (option == "--page-port")
            options.page_port = std::stoi(value);
        else if (option == "--secure-port")
            options.secure_port = std::stoi(value);
        else if (option == "--throttle")
            options.throttle_bytes_per_second = std::stoull(value);
        else if (option == "--walk")
            options.walk = walk_from_name(value);
        else if (option == "--pause-after")
            pause_after = value;
        else
            return usage(("unknown option " + option).c_str());
    }
    if (options.keys_dir.empty() || options.content_dir.empty() || options.page_file.empty())
        return usage("give --keys, --content and --page");
    std::mutex input_mutex;
    options.on_report = [&pause_after, &input_mutex](const std::string& step, const std::string& detail) {
        std::printf("report %s %s\n", step.c_str(), detail.c_str());
        std::fflush(stdout);
        if (step != pause_after)
            return;
        std::lock_guard lock(input_mutex);
        std::string line;
        std::getline(std::cin, line);
    };

    // Wait for the signal on this thread instead of in a handler, so the servers stop cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto site = DemoSite::start(options);
    if (!site) {
        std::fprintf(stderr, "quillfrost-demo-site: %s\n", site.message().c_str());
        return 1;
    }
    std::printf(
        "site ready %s (downloads and update feed at %s)\n", (*site)->page_url().c_str(), (*site)->secure_origin().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    (*site)->stop();
    return 0;
}
