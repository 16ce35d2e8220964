#include "commands/discovery.hpp"
#include "support/files.hpp"
#include "support/hub_runner.hpp"
#include "support/loopback_server.hpp"
#include "support/stand_in_tools.hpp"
#include "support/temporary_folder.hpp"
#include "support/update_package.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

// What scripts/package-macos wrote: the update package, its signature beside it, the bundle it
// was made from beside that, and the public half of the key it was signed with.
struct MacPackage {
    std::filesystem::path package;
    std::filesystem::path signature;
    std::filesystem::path bundle;
    std::filesystem::path public_key;
};

// CI makes the package before the tests and names it in QUILLFROST_MACOS_PACKAGE, and the public
// key in QUILLFROST_MACOS_PACKAGE_PUBLIC_KEY. Absent in a plain Linux test run.
std::optional<MacPackage> mac_package()
{
    auto const* package = std::getenv("QUILLFROST_MACOS_PACKAGE");
    auto const* public_key = std::getenv("QUILLFROST_MACOS_PACKAGE_PUBLIC_KEY");
    if (!package || !*package)
        return std::nullopt;
    std::filesystem::path path(package);
    return MacPackage { path, path.string() + ".minisig", path.parent_path() / "Quillfrost.app",
        public_key ? std::filesystem::path(public_key) : std::filesystem::path() };
}

// Every file, folder and link of a bundle by its path inside it: the bytes of a file, the target
// of a link, and whether it may be run.
std::map<std::string, std::string> bundle_contents(const std::filesystem::path& bundle)
{
    std::map<std::string, std::string> contents;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(bundle)) {
        auto name = entry.path().lexically_relative(bundle).string();
        struct stat status;
        ::lstat(entry.path().c_str(), &status);
        if (S_ISLNK(status.st_mode))
            contents[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (S_ISDIR(status.st_mode))
            contents[name] = "folder";
        else
            contents[name] = ((status.st_mode & 0111) ? "program: " : "file: ") + read_file(entry.path());
    }
    return contents;
}

// Both slices' platforms offered the one universal package, as the maker publishes it, from a
// feed on loopback.
class MacPackageServer {
public:
    explicit MacPackageServer(const MacPackage& made)
        : m_package(read_file(made.package))
        , m_signature(encode_base64(read_file(made.signature)))
        , m_version(read_bundle_version(made.bundle))
    {
        m_server.routes().Get(R"(/api/hub/update/.*)", [this](const httplib::Request&, httplib::Response& response) {
            Json entry = { { "url", m_server.url("/Quillfrost.app.tar.gz") }, { "signature", m_signature } };
            Json document = { { "version", m_version }, { "pub_date", "2026-06-17T21:00:00Z" },
                { "platforms", { { "darwin-x86_64-app", entry }, { "darwin-aarch64-app", entry } } } };
            response.set_content(document.dump(), "application/json");
        });
        m_server.routes().Get("/Quillfrost.app.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(m_package, "application/octet-stream");
        });
        m_server.start();
    }

    const std::string& version() const { return m_version; }

    // The runner's settings for an older hub whose program is `executable`.
    Json config(const MacPackage& made, const std::filesystem::path& executable) const
    {
        return { { "updaterEndpoints", { m_server.url("/api/hub/update/{{target}}-{{arch}}/{{current_version}}") } },
            { "updaterPublicKey", encode_base64(read_file(made.public_key)) }, { "caFile", test_certificates().ca_file.string() },
            { "executablePath", executable.string() },
            { "toolsPath", (std::filesystem::path(QUILLFROST_SOURCE_DIR) / "testbed" / "macos-tools").string() },
            { "version", "0.0.1" } };
    }

private:
    std::string m_package;
    std::string m_signature;
    std::string m_version;
    LoopbackServer m_server;
};

std::optional<MacPackage> checked_mac_package()
{
    auto made = mac_package();
    if (!made)
        return std::nullopt;
    EXPECT_TRUE(std::filesystem::is_regular_file(made->package)) << made->package;
    EXPECT_TRUE(std::filesystem::is_regular_file(made->signature)) << made->signature;
    EXPECT_TRUE(std::filesystem::is_directory(made->bundle)) << made->bundle;
    EXPECT_TRUE(std::filesystem::is_regular_file(made->public_key))
        << "QUILLFROST_MACOS_PACKAGE_PUBLIC_KEY names no public key file: " << made->public_key;
    return made;
}

constexpr const char* no_package = "No Mac update package to install: QUILLFROST_MACOS_PACKAGE names the Quillfrost.app.tar.gz "
                                   "that scripts/package-macos writes, and QUILLFROST_MACOS_PACKAGE_PUBLIC_KEY the public key of "
                                   "the key it was signed with; CI makes both before the tests";

}

// The universal bundle's update package, as scripts/package-macos makes and signs it, is what
// the hub's own updater accepts: run through quillfrost-hub-invoke against a feed on loopback,
// an older hub that the maker did not sign installs it over its bundle, and the bundle is then
// the one packaged.
TEST(MacPackageRunnerTest, TheHubInstallsThePackageThatPackageMacosMakes)
{
    auto made = checked_mac_package();
    if (!made)
        GTEST_SKIP() << no_package;
    if (::testing::Test::HasFailure())
        return;
    MacPackageServer server(*made);
    ASSERT_NE(server.version(), unknown_version);

    // The stand-in: an older hub's bundle in a folder of applications.
    TemporaryFolder root;
    auto bundle = root / "Applications" / "Quillfrost.app";
    write_file(bundle / "Contents" / "Info.plist", "former property list");
    write_file(bundle / "Contents" / "MacOS" / "quillfrost-hub", "former binary");
    std::filesystem::permissions(bundle / "Contents" / "MacOS" / "quillfrost-hub", std::filesystem::perms(0755));

    auto installed = run_runner(
        server.config(*made, bundle / "Contents" / "MacOS" / "quillfrost-hub"), root / "config.json", "install_hub_update");
    ASSERT_EQ(installed.exit_code, 0) << installed.standard_output << installed.standard_error;
    EXPECT_EQ(installed.result(), "null");

    auto expected = bundle_contents(made->bundle);
    auto found = bundle_contents(bundle);
    EXPECT_EQ(found.size(), expected.size());
    for (auto const& [name, content] : expected) {
        auto here = found.find(name);
        ASSERT_NE(here, found.end()) << name << " is not in the installed bundle";
        EXPECT_TRUE(here->second == content) << name << " differs from the packaged bundle";
    }
    EXPECT_EQ(read_bundle_version(bundle), server.version());
}

// The package is signed ad hoc: a hub that the maker signed (here sealed for the stand-in
// codesign with the maker's team) refuses it with the publisher check's text and stays as it was.
TEST(MacPackageRunnerTest, AHubSignedByTheMakerRefusesTheAdHocPackage)
{
    auto made = checked_mac_package();
    if (!made)
        GTEST_SKIP() << no_package;
    if (::testing::Test::HasFailure())
        return;
    MacPackageServer server(*made);

    TemporaryFolder root;
    auto applications = root / "Applications";
    make_stand_in_bundle({ .name = "Quillfrost", .version = "0.0.1", .quarantine = false }, applications);
    auto bundle = applications / "Quillfrost.app";
    auto before = bundle_contents(bundle);
    std::filesystem::create_directories(root / "tmp");

    auto installed = run_runner(server.config(*made, bundle / "Contents" / "MacOS" / "Quillfrost"), root / "config.json",
        "install_hub_update", "{}", { .environment = { "TMPDIR=" + (root / "tmp").string() } });
    EXPECT_EQ(installed.exit_code, 1) << installed.standard_output << installed.standard_error;
    auto parsed = Json::parse(installed.result(), nullptr, false);
    ASSERT_TRUE(parsed.is_string()) << installed.result();
    EXPECT_TRUE(parsed.get<std::string>().starts_with("The downloaded app is not signed by Quillfrost: ")) << parsed;
    EXPECT_TRUE(bundle_contents(bundle) == before) << "the hub was changed";
    EXPECT_EQ(entries(applications), std::vector<std::string> { "Quillfrost.app" });
    EXPECT_EQ(entries(root / "tmp"), std::vector<std::string> {});
}
