#pragma once

#include "sys/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillfrost_hub::demo_site {

// How the hub page drives itself, for the demo without a display and for the window tests.
enum class Walk {
    None, // a page for people: nothing happens until someone clicks
    Road, // install Corvane, open it, run the workstation check, then go offline with the site
    Return, // visit a page with a query, go offline from it, and come back to it
    HubUpdate, // check for a hub update and install it
    HubUpdateServing, // the same, asking for the build id until the install has settled
    InstallTiming, // install Corvane again and again, reporting how long each install took
};

struct SiteOptions {
    std::filesystem::path keys_dir; // from make-site-keys: the server certificate
    std::filesystem::path content_dir; // from make-site-content: images, update package, signatures
    std::filesystem::path page_file; // the hub page, read on every request
    int page_port { 5174 }; // plain http: the development front-end address
    int secure_port { 5175 }; // https: downloads and the update feed
    uint64_t throttle_bytes_per_second { 0 }; // 0 serves downloads at full speed
    Walk walk { Walk::None };
    // Whether the page tells the site what it does (page loads, walk steps, results).
    bool reporting { false };
    std::function<void(const std::string& step, const std::string& detail_json)> on_report;
    std::string offered_hub_version { "0.2.0" };
};

// The local stand-in of the maker's site: the hub page, the downloads endpoint and the update
// feed, with the credential checks of the real backend. The credentials are made afresh for
// every run and handed to the page inside the page, as the real site hands them to a
// signed-in user.
class DemoSite {
public:
    static Result<std::unique_ptr<DemoSite>> start(SiteOptions options);
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    // Takes both servers down; the port is free again when this returns.
    void stop();

    const std::string& token() const;
    const std::string& access_cookie() const;
    std::string page_url() const;
    std::string secure_origin() const;

    struct State;

private:
    explicit DemoSite(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

Walk walk_from_name(const std::string& name);

// A command-line value of digits alone, as the demo's programs take a port or a speed; nothing
// for anything else or a value past 64 bits.
std::optional<uint64_t> whole_number(std::string_view text);

// What this build folder made for the site: its keys, content and page, on the ports the
// development hub is built to use. Callers add the walk, reporting and throttle.
SiteOptions built_site_options();
// The build folder's demo folder; the development hub installs apps into its Applications.
std::filesystem::path demo_dir();
std::filesystem::path demo_applications_dir();

}
