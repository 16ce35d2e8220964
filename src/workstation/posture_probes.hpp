#pragma once

#include "workstation/probe_environment.hpp"
#include "workstation/tool_runner.hpp"

#include <optional>
#include <string>

namespace quillfrost_hub::workstation {

// The security posture of the Mac. Absent means the tool gave no answer, never "off".
struct Posture {
    std::optional<std::string> os_version;
    std::optional<std::string> os_build;
    std::optional<bool> file_vault;
    std::optional<bool> gatekeeper;
    std::optional<bool> system_integrity_protection;
    std::optional<bool> firewall;
    bool xprotect_present { false };
    std::optional<std::string> xprotect_version;
};

// The XProtect bundle, relative to the system root.
inline constexpr const char* xprotect_bundle_path = "/Library/Apple/System/Library/CoreServices/XProtect.bundle";

// Each rule reads one tool's result; an absent result (no start, time-out) gives absent.
std::optional<std::string> parse_sw_vers(const std::optional<Output>& result);
std::optional<bool> parse_file_vault(const std::optional<Output>& result);
std::optional<bool> parse_gatekeeper(const std::optional<Output>& result);
std::optional<bool> parse_system_integrity_protection(const std::optional<Output>& result);
std::optional<bool> parse_firewall(const std::optional<Output>& result);
std::optional<std::string> parse_xprotect_version(const std::optional<Output>& result);

// Runs the probes one after another, in the report's order. Never fails.
Posture read_posture(const ProbeEnvironment& environment);

}
