// A hub that does nothing but run tools, for the test that kills it while they run:
//
//   quillfrost-test-tool-hub FOLDER COLLECTED
//
// runs COLLECTED short tools to their end one after the other, then two that keep running
// (one in the hub's process group, one leading its own), each writing its process id into
// FOLDER, and waits for ever.

#include "sys/process/process.hpp"

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using namespace quillfrost_hub;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::string const folder = argv[1];
    int const collected = std::atoi(argv[2]);
    for (int i = 0; i < collected; ++i) {
        auto ran = run_process({ .program = "true", .streams = ChildStreams::Inherit });
        if (!ran || !ran->succeeded())
            return 1;
    }
    auto keep_running = [&](const char* name, ProcessGroup group) {
        return std::thread([=] {
            (void)run_process({ .program = "sh",
                .arguments = { "-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 600", folder + "/" + name },
                .streams = ChildStreams::Inherit,
                .group = group });
        });
    };
    auto shared = keep_running("shared.pid", ProcessGroup::Shared);
    auto own = keep_running("own.pid", ProcessGroup::Own);
    while (true)
        ::pause();
}
