/*
 * Supplies the fixed values of the shipped hub and derives the hub page's address from the site
 * origin. The development settings start from the shipped ones and override some of them, so a
 * value changed here reaches that build too unless it is replaced there.
 */
#include "app/build_settings.hpp"

namespace quillfrost_hub {

std::string production_hub_url(const BuildSettings& settings)
{
    // Plain joining: the origin must not end in a slash, or the address would contain "//hub".
    return settings.production_site_origin + "/hub";
}

BuildSettings shipped_build_settings()
{
    BuildSettings settings;
    settings.version = "0.1.4";
    settings.build_stamp = "2026-06-17T21";
    settings.production_site_origin = "https://quillfrost.pro";
    settings.qa_site_origin = "https://qa.quillfrost.pro";
    settings.backend_domain = "quillfrost-backend.net";
    settings.font_stylesheet_origin = "https://fonts.googleapis.com";
    settings.font_file_origin = "https://fonts.gstatic.com";
    // Needs the production origin assigned above; set any earlier, it would be just "/hub".
    settings.front_end_url = production_hub_url(settings);
    settings.development_url = "http://localhost:5174/hub";
    settings.downloads_origin = "https://downloads.quillfrost.pro";
    settings.qa_downloads_origin = "https://downloads.qa.quillfrost.pro";
    settings.installer_public_key = "RWSf7m2I43Z6olgnla5+9KW5e7ys10EZowAsT4neB0OBC4HcJDC635b5";
    settings.team_id = "Q7F3H2K9LM";
    // Only the origin is filled in here; the names in double braces stay in the text as
    // placeholders.
    settings.updater_endpoints = { settings.production_site_origin + "/api/hub/update/{{target}}-{{arch}}/{{current_version}}" };
    settings.updater_public_key = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTI3QTc2RTM4ODZERUU5RgpSV1NmN20ySTQzWjZvbG"
                                  "dubGE1KzlLVzVlN3lzMTBFWm93QXNUNG5lQjBPQkM0SGNKREM2MzViNQo=";
    settings.applications_dir = "/Applications";
    settings.system_root = "";
    return settings;
}

}
