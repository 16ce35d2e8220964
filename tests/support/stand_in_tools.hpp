#pragma once

#include "support/temporary_folder.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quillfrost_hub::testing {

std::filesystem::path source_dir();
std::filesystem::path binary_dir();
// testbed/macos-tools: the stand-ins for the macOS tools run by plain name.
std::filesystem::path stand_in_tools_dir();

// A tools folder for one test: a wrapper per stand-in that sets the given environment
// (e.g. QUILLFROST_HDIUTIL_DETACH=busy) and logs every call, so tests can see which tools ran
// with which arguments without touching the test process's own environment.
using ToolEnvironment = std::map<std::string, std::string>;

class StandInTools {
public:
    explicit StandInTools(const ToolEnvironment& environment = {});

    const std::filesystem::path& path() const { return m_tools; }
    // One entry per call, oldest first: the tool name and its arguments.
    std::vector<std::vector<std::string>> calls() const;

private:
    TemporaryFolder m_folder;
    std::filesystem::path m_tools;
    std::filesystem::path m_log;
};

struct StandInApp {
    std::string name { "Corvane" };
    std::string version { "1.0.0" };
    std::string team { "Q7F3H2K9LM" }; // or "adhoc", or "unsigned"
    bool quarantine { true };
    bool tamper { false };
    uint64_t payload_bytes { 0 };
};

// Runs testbed/make-stand-in-app: a sealed bundle FOLDER/NAME.app, or an image file.
void make_stand_in_bundle(const StandInApp& app, const std::filesystem::path& folder);
void make_stand_in_image(const StandInApp& app, const std::filesystem::path& image);

// The version a stand-in bundle was made with (Contents/Resources/version.txt), or "" when
// the bundle is incomplete.
std::string stand_in_version(const std::filesystem::path& bundle);

}
