/*
 * Builds app bundles on disk for update tests: one holds a runnable copy of the development hub,
 * the other holds fixed marker texts in place of a real plist and program. The writer and the
 * checker of the former bundle must agree on those texts, since the check compares them byte for
 * byte.
 */
#include "support/hub_bundle.hpp"

#include "support/files.hpp"
#include "support/minisign_key.hpp"
#include "support/window_session.hpp"

namespace quillfrost_hub::testing {

std::filesystem::path copy_hub_into_bundle(const std::filesystem::path& folder, const std::string& name)
{
    auto contents = folder / (name + ".app") / "Contents";
    // Whatever an earlier run or update left in the bundle would otherwise survive beside the new
    // files.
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

void write_former_bundle(const std::filesystem::path& bundle)
{
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    write_file(bundle / "Contents" / "Info.plist", "former plist");
    write_file(bundle / "Contents" / "MacOS" / "quillfrost-hub", "former binary");
    std::filesystem::permissions(bundle / "Contents" / "MacOS" / "quillfrost-hub", std::filesystem::perms(0755));
}

bool former_bundle_intact(const std::filesystem::path& bundle)
{
    // Only the two contents are compared, not the permissions; a missing file reads as empty and
    // so counts as not intact.
    return read_file(bundle / "Contents" / "Info.plist") == "former plist"
        && read_file(bundle / "Contents" / "MacOS" / "quillfrost-hub") == "former binary";
}

}
