#pragma once

// One loader origin over loopback, for the tests that drive the start page in Chromium: a
// headless hub over its own Applications folder, answering every request with loader::respond.

#include "commands/apps_fixture.hpp"
#include "loader/loader_handler.hpp"
#include "support/loopback_server.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace quillfrost_hub::testing {

// The raw request path, as the web view hands it to the scheme handler: no percent-decoding.
inline std::string raw_path(const httplib::Request& request)
{
    auto target = request.target.empty() ? request.path : request.target;
    return target.substr(0, target.find('?'));
}

// `page_override`, when set, stands in for the start page (a test catalogue).
class LoaderOrigin {
public:
    LoaderOrigin(
        const std::filesystem::path& applications, const std::string& remote_url, std::optional<std::string> page_override = {})
        : m_hub(applications, remote_url)
        , m_server(LoopbackServer::Transport::Http)
        , m_page_override(std::move(page_override))
    {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            auto path = raw_path(request);
            auto answer
                = loader::respond(m_hub.handle(), shell::SchemeRequest { path, shell::SchemeRequester::SchemePageOfMainWindow });
            if (m_page_override && answer.content_type.starts_with("text/html"))
                answer.body = *m_page_override;
            response.status = answer.status;
            for (auto const& [name, value] : answer.headers) {
                if (name != "content-type")
                    response.set_header(name, value);
            }
            response.set_content(answer.body, answer.content_type.c_str());
        };
        m_server.routes().Get(".*", handler);
        m_server.routes().Post(".*", handler);
        m_server.start();
    }
    std::string url(const std::string& path) const { return m_server.url(path); }

private:
    HeadlessHub m_hub;
    LoopbackServer m_server;
    std::optional<std::string> m_page_override;
};

}
