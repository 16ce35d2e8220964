#pragma once

#include "sys/result.hpp"

#include <filesystem>
#include <sys/types.h>
#include <vector>

namespace quillfrost_hub {

// A process of the machine and the path of the program file it runs, as the system reports it.
struct RunningProgram {
    pid_t id;
    std::filesystem::path executable;
};

// The processes whose program file this user may learn. Processes the system does not describe
// to this user (another user's, on Linux; the kernel's own) are not among them, nor those that
// end while the list is read. Fails when the list itself cannot be read, or when it does not
// show this very process, without which it cannot be the machine's whole list.
Result<std::vector<RunningProgram>> running_programs();

}
