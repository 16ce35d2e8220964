#pragma once

#include "sys/http/proxy_answers.hpp"
#include "sys/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub {

// Where the operating system keeps proxy settings that libcurl cannot read: on the Mac, System
// Settings, a configuration profile's proxy payload or a PAC file, which apps opened by the
// Finder or the Dock never see as environment variables.
struct SystemProxies {
    // The settings now (CFNetworkCopySystemProxySettings) and the proxies they give for the URL
    // (CFNetworkCopyProxiesForURL). None when the system has no settings.
    std::function<std::optional<SystemProxyReading>(const std::string& url)> read;
    // A proxy auto-configuration script's answer for the URL
    // (CFNetworkCopyProxiesForAutoConfigurationScript), or why it gave none.
    std::function<Result<std::vector<ProxyDictionary>>(const std::string& script, const std::string& url)> run_script;

    explicit operator bool() const { return read && run_script; }
};

// The Mac's; empty elsewhere, where libcurl's own environment rules are the system's.
SystemProxies system_proxies();

}
