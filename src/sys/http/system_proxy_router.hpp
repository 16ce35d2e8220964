#pragma once

#include "sys/http/proxy_route.hpp"
#include "sys/http/system_proxies.hpp"
#include "sys/result.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillfrost_hub {

// Fetches a proxy auto-configuration file: its text, or why it could not be had.
using AutoConfigurationFetch = std::function<Result<std::string>(const std::string& url)>;

// Which ways lead to a URL by the system's proxy settings, asked again for every URL: the
// settings change with the network, and the exceptions differ from host to host.
class SystemProxyRouter {
public:
    SystemProxyRouter(SystemProxies system, AutoConfigurationFetch fetch);

    // The routes to try in order, the next when a proxy cannot be reached; never empty. A URL
    // the settings exempt goes direct; a PAC file's answer takes the place of the answer that
    // named it, and one that cannot be fetched or run gives no route, as a proxy that cannot be
    // reached gives none. With no route left, the connection is direct.
    std::vector<ProxyRoute> routes_for(const std::string& url);

private:
    const Result<std::string>& script_at(const std::string& url);
    void add_script_routes(const std::string& script, const std::string& url, std::vector<ProxyRoute>& routes);

    SystemProxies m_system;
    AutoConfigurationFetch m_fetch;
    // A client's requests ask for the same file again and again: fetched once, also when it failed.
    std::map<std::string, Result<std::string>> m_scripts;
};

}
