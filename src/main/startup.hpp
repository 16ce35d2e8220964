#pragma once

#include "app/configuration.hpp"

#include <functional>

namespace quillfrost_hub {

inline constexpr size_t configuration_thread_stack_size = 8 * 1024 * 1024;

// Builds the configuration on a thread with an 8 MiB stack and waits for it. A thread that
// cannot be created stops the process with "unable to create thread with 8MiB stack"; a build
// that fails writes one line to standard error and exits with status 101.
Configuration build_configuration_or_exit(const std::function<Result<Configuration>()>& build);

// Ends the process the way an unrecoverable start-up failure does: the message on standard
// error and exit status 101.
[[noreturn]] void stop(const std::string& message);

}
