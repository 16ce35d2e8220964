#pragma once

#include <filesystem>
#include <sys/types.h>

namespace quillfrost_hub::testing {

// A real program running from a path of the test's choice: /bin/sleep copied there and started
// as a child of the test, as a user's app runs from inside its bundle. Ended and reaped when the
// object goes away, unless the test ended it first.
class RunningCopy {
public:
    explicit RunningCopy(const std::filesystem::path& executable);
    ~RunningCopy();
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    pid_t id() const { return m_id; }
    // Whether it still runs (a child that has ended but is not yet reaped does not).
    bool running() const;
    // Ends it and collects it, as the user quitting the app does.
    void quit();

private:
    pid_t m_id { -1 };
};

}
