#include "shell/window_shell.hpp"

#include "sys/files/system_paths.hpp"

namespace quillfrost_hub::shell {

WindowShell::WindowShell(const WindowOptions& options)
    : m_options(options)
{
}

std::shared_ptr<Window> WindowShell::find_window(std::string_view label)
{
    if (label != m_options.window_label)
        return nullptr;
    return main_window();
}

// Not the bundle's own version: the build writes the same one into both.
std::string WindowShell::package_version() const
{
    return m_options.version;
}

Result<std::filesystem::path> WindowShell::app_data_dir() const
{
    if (m_options.data_dir)
        return *m_options.data_dir;
    return user_data_folder(m_options.bundle_identifier);
}

}
