#include "support/stand_in_tools.hpp"

#include "support/minisign_key.hpp"
#include "sys/process/process.hpp"
#include "updater/administrator_script.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillfrost_hub::testing {

std::filesystem::path source_dir()
{
    return QUILLFROST_SOURCE_DIR;
}
std::filesystem::path binary_dir()
{
    return QUILLFROST_BINARY_DIR;
}
std::filesystem::path stand_in_tools_dir()
{
    return source_dir() / "testbed" / "macos-tools";
}

namespace {

// Bundle and image differ only in the option that names the output, so both public functions come
// through here.
void make_stand_in(const StandInApp& app, const std::string& output_option, const std::filesystem::path& output)
{
    std::vector<std::string> arguments { "--name", app.name, "--version", app.version, "--team", app.team, "--payload-bytes",
        std::to_string(app.payload_bytes), output_option, output.string() };
    if (app.quarantine)
        arguments.push_back("--quarantine");
    if (app.tamper)
        arguments.push_back("--tamper");
    auto made = run_process({ .program = (source_dir() / "testbed" / "make-stand-in-app").string(), .arguments = arguments });
    if (!made || !made->succeeded())
        throw std::runtime_error("make-stand-in-app failed: " + (made ? made->standard_error : made.message()));
}

}

StandInTools::StandInTools(const ToolEnvironment& environment)
    : m_tools(m_folder / "tools")
    , m_log(m_folder / "calls.log")
{
    std::filesystem::create_directory(m_tools);
    for (auto const& entry : std::filesystem::directory_iterator(stand_in_tools_dir())) {
        if (!entry.is_regular_file())
            continue;
        auto wrapper = m_tools / entry.path().filename();
        std::ofstream script(wrapper);
        script << "#!/usr/bin/env bash\n";
        script << "export QUILLFROST_TOOL_LOG=" << updater::shell_quoted(m_log.string()) << "\n";
        // Values are quoted for the shell, so spaces and quotes in them arrive unchanged; names
        // are written as they are and must be valid variable names. These lines follow the log
        // path, so an entry of the same name would override it.
        for (auto const& [name, value] : environment)
            script << "export " << name << "=" << updater::shell_quoted(value) << "\n";
        script << "exec " << updater::shell_quoted(entry.path().string()) << " \"$@\"\n";
        // Closed before use: the text must be flushed, and Linux refuses to execute a file still
        // open for writing.
        script.close();
        std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    }
}

std::vector<std::vector<std::string>> StandInTools::calls() const
{
    std::vector<std::vector<std::string>> calls;
    std::istringstream lines(read_file(m_log));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        // Fields are separated by tabs, so arguments may contain spaces: a line of "hdiutil",
        // "detach" and "/tmp/a b" joined by tabs gives three fields.
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        calls.push_back(fields);
    }
    return calls;
}

void make_stand_in_bundle(const StandInApp& app, const std::filesystem::path& folder)
{
    make_stand_in(app, "--bundle", folder);
}
void make_stand_in_image(const StandInApp& app, const std::filesystem::path& image)
{
    make_stand_in(app, "--image", image);
}

std::string stand_in_version(const std::filesystem::path& bundle)
{
    auto text = read_file(bundle / "Contents" / "Resources" / "version.txt");
    // Without a line break, find returns npos and the whole text is kept; "1.0.0" followed by a
    // break gives "1.0.0".
    return text.substr(0, text.find('\n'));
}

}
