#pragma once

#include "shell/shell.hpp"

#include <string>

namespace quillfrost_hub {

// The payload of an "install-progress" event.
struct InstallProgress {
    std::string app_id;
    std::string stage; // "downloading", "verifying", "installing", "complete" or "error"
    double progress { 0.0 };
    std::string message;
};

// {"appId":…,"stage":…,"progress":…,"message":…} with the progress as the shortest
// round-trip decimal that always has a fractional part.
std::string install_progress_json(const InstallProgress& progress);

// Sends the progress events of one installation; every event carries the same appId.
class InstallProgressReporter {
public:
    InstallProgressReporter(shell::Shell& shell, std::string app_id)
        : m_shell(shell)
        , m_app_id(std::move(app_id))
    {
    }

    void send(std::string stage, double progress, std::string message);
    // Sends the "error" event for a failure and hands the failure back.
    Error fail(std::string message);

private:
    shell::Shell& m_shell;
    std::string m_app_id;
};

}
