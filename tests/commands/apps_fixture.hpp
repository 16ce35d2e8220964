#pragma once

// Folders of application bundles and a headless hub around them, for the tests of discovery,
// launching and the start page.

#include "app/app_handle.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/files.hpp"
#include "support/headless_dispatch.hpp"
#include "support/stand_in_tools.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quillfrost_hub::testing {

inline std::string info_plist(const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>pro.quillfrost.app</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n\t<string>"
        + version + "</string>\n</dict>\n</plist>\n";
}

// "{folder}/{name}.app" as a bundle that `open` accepts, declaring the version (no Info.plist
// when the version is absent).
inline std::filesystem::path make_bundle(
    const std::filesystem::path& folder, const std::string& name, const std::optional<std::string>& version = std::nullopt)
{
    auto bundle = folder / (name + ".app");
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    if (version)
        write_file(bundle / "Contents" / "Info.plist", info_plist(*version));
    return bundle;
}

// Points HOME at a folder for the life of the object; the hub reads HOME for the user's own
// Applications folder, and the tests must not see the real one.
class ScopedHome : public ScopedVariable {
public:
    explicit ScopedHome(const std::string& home)
        : ScopedVariable("HOME", home)
    {
    }
};

// A headless hub whose Applications folder is `applications`, with the stand-in tools, and whose
// remote URL decides the channel.
class HeadlessHub : public HeadlessDispatch {
public:
    HeadlessHub(const std::filesystem::path& applications, const std::string& remote_url, bool has_main_window = true)
        : HeadlessDispatch(settings_for(applications), remote_url, has_main_window)
    {
    }

private:
    static BuildSettings settings_for(const std::filesystem::path& applications)
    {
        auto settings = shipped_build_settings();
        settings.applications_dir = applications;
        settings.tools_path = stand_in_tools_dir();
        return settings;
    }
};

inline constexpr const char* production_remote = "https://quillfrost.pro/hub";
inline constexpr const char* qa_remote = "https://qa.quillfrost.pro/hub";

}
