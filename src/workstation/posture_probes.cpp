/*
 * Turns what the macOS command-line tools print into the values of a Posture. read_posture runs
 * the tools through the environment and hands each result to a parsing rule inside answer_of, so
 * an ordinary exception leaves that one value absent while a Panic ends the whole check. The rules
 * keep no state, and text they do not recognise gives no value instead of false. Only the presence
 * of the XProtect bundle comes from the file system.
 */
#include "workstation/posture_probes.hpp"

#include "sys/text/text.hpp"
#include "workstation/tool_text.hpp"

#include <sys/stat.h>

namespace quillfrost_hub::workstation {

namespace {

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

}

// Serves both the version and the build number. The exit code is not consulted; output with
// nothing but blank lines gives no value.
std::optional<std::string> parse_sw_vers(const std::optional<Output>& result)
{
    if (!result)
        return std::nullopt;
    return first_line(result->standard_output);
}

std::optional<bool> parse_file_vault(const std::optional<Output>& result)
{
    if (!result)
        return std::nullopt;
    auto line = first_line(result->standard_output);
    // The first line that is not blank must be exactly one of the two words; an error message
    // counts as no answer.
    if (line == "true")
        return true;
    if (line == "false")
        return false;
    return std::nullopt;
}

std::optional<bool> parse_gatekeeper(const std::optional<Output>& result)
{
    if (!result)
        return std::nullopt;
    // spctl prints the disabled state with exit status 1, sometimes on standard error.
    auto text = combined_output(*result);
    if (text.find("assessments enabled") != std::string::npos)
        return true;
    if (text.find("assessments disabled") != std::string::npos)
        return false;
    return std::nullopt;
}

std::optional<bool> parse_system_integrity_protection(const std::optional<Output>& result)
{
    if (!result)
        return std::nullopt;
    auto text = combined_output(*result);
    // For "System Integrity Protection status: enabled." the text after the marker is trimmed to
    // "enabled.", and the prefix test accepts it despite the full stop.
    auto found = text.find("status:");
    if (found == std::string::npos)
        return std::nullopt;
    auto rest = trim_white_space(std::string_view(text).substr(found + std::string_view("status:").size()));
    // "enabled." ends with a full stop; a custom configuration says "unknown (…)" first and
    // lists its "enabled"/"disabled" parts afterwards, which must not count.
    if (starts_with(rest, "enabled"))
        return true;
    if (starts_with(rest, "disabled"))
        return false;
    return std::nullopt;
}

std::optional<bool> parse_firewall(const std::optional<Output>& result)
{
    if (!result)
        return std::nullopt;
    auto text = combined_output(*result);
    constexpr std::string_view marker = "State = ";
    auto found = text.find(marker);
    // The second test keeps the index below inside the text when nothing follows the marker.
    if (found == std::string::npos || found + marker.size() >= text.size())
        return std::nullopt;
    // One character decides: "(State = 2)" gives '2' and so true. A digit or sign not listed here
    // gives no value.
    switch (text[found + marker.size()]) {
    case '0':
        return false;
    case '1': // on
    case '2':
        return true; // on, blocking every incoming connection
    default:
        return std::nullopt;
    }
}

std::optional<std::string> parse_xprotect_version(const std::optional<Output>& result)
{
    // defaults prints what it can and still fails when the key is not there, so only a clean
    // exit counts.
    if (!result || result->exit_code != 0)
        return std::nullopt;
    return first_line(result->standard_output);
}

Posture read_posture(const ProbeEnvironment& environment)
{
    Posture posture;
    posture.os_version
        = answer_of([&] { return parse_sw_vers(environment.run_tool("/usr/bin/sw_vers", { "-productVersion" })); });
    posture.os_build = answer_of([&] { return parse_sw_vers(environment.run_tool("/usr/bin/sw_vers", { "-buildVersion" })); });
    posture.file_vault = answer_of([&] { return parse_file_vault(environment.run_tool("/usr/bin/fdesetup", { "isactive" })); });
    posture.gatekeeper = answer_of([&] { return parse_gatekeeper(environment.run_tool("/usr/sbin/spctl", { "--status" })); });
    posture.system_integrity_protection
        = answer_of([&] { return parse_system_integrity_protection(environment.run_tool("/usr/bin/csrutil", { "status" })); });
    posture.firewall = answer_of([&] {
        return parse_firewall(environment.run_tool("/usr/libexec/ApplicationFirewall/socketfilterfw", { "--getglobalstate" }));
    });
    // The same rooted path serves the presence test and the Info.plist argument, so both look at
    // one bundle.
    auto bundle = environment.system_path(xprotect_bundle_path);
    struct stat metadata;
    // stat follows symbolic links, and a failure for whatever reason counts as not present: this
    // field has no absent state.
    posture.xprotect_present = ::stat(bundle.c_str(), &metadata) == 0;
    // Run whatever the path test found: defaults answers for itself.
    posture.xprotect_version = answer_of([&] {
        return parse_xprotect_version(
            environment.run_tool("/usr/bin/defaults", { "read", bundle + "/Contents/Info.plist", "CFBundleShortVersionString" }));
    });
    return posture;
}

}
