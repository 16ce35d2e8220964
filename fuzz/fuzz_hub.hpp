#pragma once

// A hub without a window for the fuzz targets that go through commands and the loader: every
// folder it looks at is a fresh temporary one, every tool it may start by name is /bin/true,
// the system tools of the workstation check are missing, and every server address is a closed
// port on 127.0.0.1, so no input can change anything outside the temporary folder.

#include "shell/headless/headless_hub.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace quillfrost_hub::fuzzing {

class FuzzHub {
public:
    FuzzHub()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "quillfrost-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_root = pattern;
        for (auto const* folder :
            { "Applications/Corvane.app/Contents/MacOS", "home/Applications", "tmp", "tools", "system", "data" })
            std::filesystem::create_directories(m_root / folder);
        std::ofstream(m_root / "Applications/Corvane.app/Contents/Info.plist")
            << "<plist><dict><key>CFBundleShortVersionString</key><string>1.0.0</string></dict></plist>";
        for (auto const* tool : { "open", "hdiutil", "ditto", "codesign", "xattr", "touch", "osascript" })
            std::filesystem::create_symlink("/bin/true", m_root / "tools" / tool);
        setenv("HOME", (m_root / "home").c_str(), 1);
        setenv("TMPDIR", (m_root / "tmp").c_str(), 1);

        auto settings = shipped_build_settings();
        settings.applications_dir = m_root / "Applications";
        settings.system_root = m_root / "system";
        settings.tools_path = m_root / "tools";
        settings.data_dir = m_root / "data";
        settings.executable_path = m_root / "Quillfrost Hub.app/Contents/MacOS/quillfrost-hub";
        settings.downloads_origin = "https://127.0.0.1:9";
        settings.qa_downloads_origin = "https://127.0.0.1:9";
        settings.updater_endpoints = { "https://127.0.0.1:9/hub/{{target}}/{{arch}}/{{current_version}}" };
        auto configuration = build_configuration(settings);
        if (!configuration)
            throw std::runtime_error(configuration.message());
        m_hub = std::make_unique<shell::HeadlessHub>(std::move(*configuration),
            shell::HeadlessHub::Options { .remote_url = "https://quillfrost.pro/hub",
                .shell = { .has_main_window = true,
                    .version = settings.version,
                    .data_dir = settings.data_dir,
                    .bundle_identifier = "pro.quillfrost.hub" } });
    }

    ~FuzzHub()
    {
        m_hub.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    const AppHandle& app() const { return m_hub->app(); }
    TaskRuntime& tasks() { return m_hub->tasks(); }
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
    std::unique_ptr<shell::HeadlessHub> m_hub;
};

// One hub for the whole run, removed with its folder when the process exits normally.
inline FuzzHub& fuzz_hub()
{
    static FuzzHub hub;
    return hub;
}

}
