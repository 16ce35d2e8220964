/*
 * Builds the configuration on a second thread, because the stack size of the calling thread cannot
 * be chosen here. A job struct on the caller's stack carries the build function in and its result
 * out, and the join guarantees that the result is complete before it is read. Failures end in
 * stop().
 */
#include "main/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pthread.h>

namespace quillfrost_hub {

namespace {

struct BuildJob {
    const std::function<Result<Configuration>()>* build;
    std::optional<Result<Configuration>> result;
};

void* run_build_job(void* argument)
{
    auto* job = static_cast<BuildJob*>(argument);
    // An exception leaving a thread's start routine would terminate the process without the
    // start-up message, so both handlers turn it into an error result.
    try {
        job->result.emplace((*job->build)());
    } catch (const std::exception& error) {
        job->result.emplace(make_error(error.what()));
    } catch (...) {
        job->result.emplace(make_error("unknown failure"));
    }
    return nullptr;
}

}

void stop(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers, hence the explicit flush before it.
    std::_Exit(101);
}

Configuration build_configuration_or_exit(const std::function<Result<Configuration>()>& build)
{
    BuildJob job { &build, std::nullopt };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, configuration_thread_stack_size);
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, run_build_job, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        stop("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result)
        stop("the generated application configuration failed during creation: "
            + (job.result ? job.result->message() : std::string("no configuration")));
    return std::move(job.result->value());
}

}
