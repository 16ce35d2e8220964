// quillfrost-demo-site: the local stand-in of the maker's site, for the demo and for people
// trying the development hub by hand. `quillfrost-demo-site --help` tells how to run it; a
// benchmark uses --pause-after to take turns with the page.

#include "testbed/site/demo_site.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

using namespace quillfrost_hub::demo_site;

namespace {

// The options are spelled out again in `with_values` and in the branches of main, so a new option
// has to be added in each place. The default ports and speed printed here repeat the initialisers
// in SiteOptions.
constexpr const char* help_text = R"(usage: quillfrost-demo-site --keys DIR --content DIR --page FILE [OPTION...]
The local stand-in of the maker's site: the hub page over http, the downloads and the update feed
over https. Prints "site ready PAGE_URL" once both servers listen, and runs until SIGINT or
SIGTERM.

  --keys DIR                    the site's certificates, from make-site-keys
  --content DIR                 the signed images and hub update, from make-site-content
  --page FILE                   the hub page, read again at every request
  --page-port PORT              the hub page's port (default 5174)
  --secure-port PORT            the downloads' and the update feed's port (default 5175)
  --throttle BYTES_PER_SECOND   serve downloads at this speed (default: full speed)
  --walk WALK                   the page drives itself: road, return, hub-update, hub-update-serving or install-timing
  --report                      print each report of the page as "report STEP DETAIL"
  --pause-after STEP            answer the page's report of STEP only once a line arrives on
                                standard input
  -h, --help                    print this help and exit
)";

// Writes to standard error, which leaves standard output to the "site ready" and "report" lines.
// Main returns the 2, so a bad command line can be told from a site that did not start, which
// gives 1.
int refuse(const std::string& problem)
{
    std::fprintf(stderr, "quillfrost-demo-site: %s; `quillfrost-demo-site --help` lists the options\n", problem.c_str());
    return 2;
}

}

int main(int argc, char** argv)
{
    SiteOptions options;
    std::string pause_after;
    // Each name here needs its own branch below, except `--pause-after`, which the last else
    // takes. A name added without a branch would have its value stored as the step to pause after.
    const std::set<std::string> with_values { "--keys", "--content", "--page", "--page-port", "--secure-port", "--throttle",
        "--walk", "--pause-after" };
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "-h" || option == "--help") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (option == "--report") {
            options.reporting = true;
            continue;
        }
        if (!with_values.contains(option))
            return refuse("unknown option `" + option + "`");
        if (i + 1 == argc)
            return refuse("`" + option + "` needs a value");
        std::string value = argv[++i];
        // Tried on every value, but read only by the port and throttle branches; for a folder or a
        // walk the result goes unused.
        auto number = whole_number(value);
        if (option == "--keys") {
            options.keys_dir = value;
        } else if (option == "--content") {
            options.content_dir = value;
        } else if (option == "--page") {
            options.page_file = value;
        } else if (option == "--page-port" || option == "--secure-port") {
            // The range is checked before the cast to int, so a huge number is refused instead of
            // being cut down to some other port. Zero is refused too, since binding to it would
            // let the system pick the port.
            if (!number || *number == 0 || *number > 65535)
                return refuse("`" + option + "` takes a port from 1 to 65535, not `" + value + "`");
            (option == "--page-port" ? options.page_port : options.secure_port) = static_cast<int>(*number);
        } else if (option == "--throttle") {
            // Zero passes here and means full speed, the same as leaving the option out.
            if (!number)
                return refuse("`--throttle` takes a number of bytes per second, not `" + value + "`");
            options.throttle_bytes_per_second = *number;
        } else if (option == "--walk") {
            options.walk = walk_from_name(value);
            if (options.walk == Walk::None)
                return refuse("unknown walk `" + value + "`");
        } else {
            pause_after = value;
        }
    }
    if (options.keys_dir.empty() || options.content_dir.empty() || options.page_file.empty())
        return refuse("give --keys, --content and --page");
    std::mutex input_mutex;
    // The report is printed and flushed before any wait. A program driving the site through pipes
    // must see the line before it knows to answer; left in the buffer, both sides would wait for
    // each other.
    options.on_report = [&pause_after, &input_mutex](const std::string& step, const std::string& detail) {
        std::printf("report %s %s\n", step.c_str(), detail.c_str());
        std::fflush(stdout);
        if (step != pause_after)
            return;
        // Reports of the paused step take turns, so each uses up one input line. At the end of
        // input getline returns at once and the page is answered without a pause.
        std::lock_guard lock(input_mutex);
        std::string line;
        std::getline(std::cin, line);
    };

    // Wait for the signal on this thread instead of in a handler, so the servers stop cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the site starts, because new threads inherit the mask. A thread with these
    // signals unblocked could receive one, and its default action would end the process before
    // `stop()`.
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
    // A signal that came while the site was starting has stayed pending, so this returns at once
    // and the site is taken down.
    sigwait(&signals, &received);
    (*site)->stop();
    return 0;
}
