#pragma once

#include "shell/local_page.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace quillfrost_hub::shell {

// The URL of the page the web view shows: the last one whose load was committed. A page that
// is still loading is not shown yet, so it does not count.
class CommittedPage {
public:
    void set(std::string url)
    {
        std::lock_guard lock(m_mutex);
        m_url = std::move(url);
    }
    std::optional<std::string> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_url;
    }
    // Whether the page on screen may run commands and hear events; a page that is only being
    // loaded has not replaced it yet and gets nothing.
    bool is_local(const std::string& front_end_url) const
    {
        auto url = get();
        return url && is_local_page(*url, front_end_url);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_url;
};

}
