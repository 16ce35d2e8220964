#pragma once

#include "app/configuration.hpp"

#include <atomic>
#include <optional>
#include <string>

namespace quillfrost_hub {

// The remote URL of the hosted hub page: written once by the setup step, then read from
// any thread without a lock.
class RemoteUrl {
public:
    RemoteUrl() = default;
    ~RemoteUrl();
    RemoteUrl(const RemoteUrl&) = delete;
    RemoteUrl& operator=(const RemoteUrl&) = delete;

    // Records the URL unless one is recorded already; the first value stays.
    void set_once(const std::string& url);
    std::optional<std::string> get() const;

private:
    std::atomic<const std::string*> m_value { nullptr };
};

// The front-end address in its normalised URL form, or the built-in production hub URL when
// the front end is not a URL.
std::string choose_remote_url(const Configuration& configuration);

// The recorded remote URL, or the built-in production hub URL while none is recorded.
std::string remote_url_or_default(const RemoteUrl& remote_url, const BuildSettings& settings);

// The QA channel: a plain, case-sensitive substring test for "qa." over the whole remote URL.
bool is_qa(const RemoteUrl& remote_url);

}
