#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub {

// Every value that is fixed when the hub is built and that the product leaves to us:
// the maker's origins, keys and team, and the places the hub looks at on this machine.
// The shipped hub uses shipped_build_settings(); tests, the headless runner and the
// development build construct their own.
struct BuildSettings {
    std::string version; // the package version, "0.1.4"
    std::string build_stamp; // date and hour of the build, "2026-06-17T21"
    std::string production_site_origin; // hosts the hub page and the update feed
    std::string qa_site_origin; // its host name begins with "qa."
    std::string backend_domain; // every https subdomain may be reached by pages
    std::string font_stylesheet_origin;
    std::string font_file_origin;
    std::string front_end_url; // the page the main window shows
    std::string development_url; // a development server on this machine
    std::string downloads_origin; // installer downloads, production channel
    std::string qa_downloads_origin; // installer downloads, QA channel
    std::string installer_public_key; // one-line minisign public key
    std::string team_id; // the publisher's Apple developer team
    std::vector<std::string> updater_endpoints;
    std::string updater_public_key; // base64 of a minisign public-key file
    bool updater_insecure_transport { false };
    // The most a downloaded disk image, and an update package, may hold in memory; past it the
    // download fails. The package's matches what one package may unpack to.
    uint64_t image_size_limit { uint64_t(4) << 30 };
    uint64_t package_size_limit { uint64_t(2) << 30 };

    std::filesystem::path applications_dir; // stands for "/Applications"
    std::filesystem::path system_root; // prefix of the absolute tool paths
    std::optional<std::filesystem::path> tools_path; // searched first for tools run by plain name
    std::optional<std::filesystem::path> ca_file; // extra trusted CA certificates
    std::optional<std::filesystem::path> data_dir; // overrides the application data directory
    std::optional<std::filesystem::path> executable_path; // overrides the running executable's path
};

// The production site's hub page, "https://quillfrost.pro/hub".
std::string production_hub_url(const BuildSettings& settings);

BuildSettings shipped_build_settings();

// The development build: front end, downloads and feed on a server on this machine.
BuildSettings development_build_settings();

}
