/*
 * Works out, in order, the routes to try for a URL. The bypass rules are asked first; otherwise
 * the system's reading becomes a list of answers, and PAC answers are run as scripts whose own
 * routes take their place in that list. The result is free of duplicates and holds at least one
 * route, a direct one if nothing else was found.
 */
#include "sys/http/system_proxy_router.hpp"

#include <algorithm>

namespace quillfrost_hub {

SystemProxyRouter::SystemProxyRouter(SystemProxies system, AutoConfigurationFetch fetch)
    : m_system(std::move(system))
    , m_fetch(std::move(fetch))
{
}

const Result<std::string>& SystemProxyRouter::script_at(const std::string& url)
{
    auto known = m_scripts.find(url);
    // A failed fetch is stored like a good one, so the next lookup of the same URL finds the
    // failure here and does not fetch again.
    if (known == m_scripts.end())
        known = m_scripts.emplace(url, m_fetch(url)).first;
    return known->second;
}

void SystemProxyRouter::add_script_routes(const std::string& script, const std::string& url, std::vector<ProxyRoute>& routes)
{
    auto answers = m_system.run_script(script, url);
    // A script that fails adds nothing; routes from other answers still stand.
    if (!answers)
        return;
    // A script names proxies and DIRECT; one that names another script is not followed.
    for (auto const& answer : read_proxy_answers(*answers)) {
        if (answer.kind == ProxyAnswer::Kind::Route)
            routes.push_back(answer.route);
    }
}

std::vector<ProxyRoute> SystemProxyRouter::routes_for(const std::string& url)
{
    std::vector<ProxyRoute> routes;
    auto reading = m_system.read(url);
    if (!reading || bypasses_proxies(reading->settings, url))
        return { ProxyRoute {} };
    auto answers = read_proxy_answers(reading->answers);
    auto const configured = configured_auto_configuration_url(reading->settings);
    bool const named = std::any_of(answers.begin(), answers.end(),
        [](const ProxyAnswer& answer) { return answer.kind == ProxyAnswer::Kind::AutoConfigurationUrl; });
    // The settings' own PAC file comes first where the system's answer left it out: it is what
    // the administrator asked for.
    if (configured && !named)
        answers.insert(answers.begin(), ProxyAnswer { .kind = ProxyAnswer::Kind::AutoConfigurationUrl, .text = *configured });
    for (auto const& answer : answers) {
        if (answer.kind == ProxyAnswer::Kind::Route) {
            routes.push_back(answer.route);
        } else if (answer.kind == ProxyAnswer::Kind::AutoConfigurationScript) {
            add_script_routes(answer.text, url, routes);
        } else if (auto const& script = script_at(answer.text)) {
            add_script_routes(*script, url, routes);
        }
    }
    // The same way twice would only be tried twice.
    std::vector<ProxyRoute> distinct;
    for (auto& route : routes) {
        // The first place wins: A, B, A becomes A, B. Credentials count in the comparison, so one
        // proxy with two user names stays twice.
        if (std::find(distinct.begin(), distinct.end(), route) == distinct.end())
            distinct.push_back(std::move(route));
    }
    if (distinct.empty())
        distinct.push_back(ProxyRoute {});
    return distinct;
}

}
