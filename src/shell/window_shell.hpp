#pragma once

#include "shell/shell.hpp"
#include "shell/window_application.hpp"

namespace quillfrost_hub::shell {

// What every window backend answers alike: its one window under the configured label, the
// configured version, and the data folder the options name or else the user's own. The backend
// gives the window once it has made it, and everything else.
class WindowShell : public Shell {
public:
    std::shared_ptr<Window> find_window(std::string_view label) override;
    std::string package_version() const override;
    Result<std::filesystem::path> app_data_dir() const override;

protected:
    explicit WindowShell(const WindowOptions& options);
    // Null until the backend has made the window.
    virtual std::shared_ptr<Window> main_window() const = 0;

    const WindowOptions& m_options;
};

}
