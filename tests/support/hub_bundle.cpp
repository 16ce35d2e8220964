/*
 * Builds a minimal Mac application bundle around a copy of the development hub, with a property
 * list whose executable name matches the copied file.
 */
#include "support/hub_bundle.hpp"

#include "support/minisign_key.hpp"
#include "support/window_session.hpp"

namespace quillfrost_hub::testing {

std::filesystem::path copy_hub_into_bundle(const std::filesystem::path& folder, const std::string& name)
{
    auto contents = folder / (name + ".app") / "Contents";
    // Clears an earlier bundle of the same name, so no file from a previous run or update is left
    // in the new one.
    std::filesystem::remove_all(folder / (name + ".app"));
    std::filesystem::create_directories(contents / "MacOS");
    write_file(contents / "Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>CFBundleExecutable</key>\n\t<string>quillfrost-hub-dev</string>\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>pro.quillfrost.hub</string>\n"
        "\t<key>CFBundleShortVersionString</key>\n\t<string>0.1.4</string>\n</dict>\n</plist>\n");
    auto executable = contents / "MacOS" / "quillfrost-hub-dev";
    std::filesystem::copy_file(development_hub_executable(), executable, std::filesystem::copy_options::overwrite_existing);
    return executable;
}

}
