/*
 * Turns build settings into the one Configuration that the rest of the hub reads, stopping at the
 * first error. build_configuration fills in fixed identity and window values, checks both page
 * addresses, then sends the updater values as JSON through read_updater_settings, so they meet the
 * same type checks as a section written by hand. The scheme rule for endpoints is a separate step,
 * check_updater_endpoints, which build_configuration does not run.
 */
#include "app/configuration.hpp"

#include "sys/http/url.hpp"

namespace quillfrost_hub {

std::string content_security_policy(const BuildSettings& settings)
{
    auto const& site = settings.production_site_origin;
    // Spaces separate sources and semicolons end directives, so the blanks at the edges of these
    // literals matter. The backend domain must be a bare host name, since it goes behind a
    // wildcard that matches its subdomains but not the domain itself.
    return "default-src 'self'; "
           "connect-src 'self' "
        + site + " " + settings.qa_site_origin + " https://*." + settings.backend_domain
        + "; "
          "script-src 'self' 'unsafe-inline'; "
          "style-src 'self' 'unsafe-inline' "
        + settings.font_stylesheet_origin
        + "; "
          "font-src 'self' "
        + settings.font_file_origin
        + "; "
          "img-src 'self' https: data:; "
          "worker-src 'self' "
        + site;
}

static Result<bool> read_flag(const Json& section, const char* camel_case, const char* dashed)
{
    // The first spelling present decides. With camelCase false and dashed true the answer is
    // false, and the dashed value is not even type-checked.
    for (auto const* key : { camel_case, dashed }) {
        auto found = section.find(key);
        if (found == section.end())
            continue;
        // A key that is present but null fails here; only a missing key falls through to the
        // default.
        if (!found->is_boolean())
            return make_error(std::string("invalid type for updater setting `") + key + "`, expected a boolean");
        return found->get<bool>();
    }
    // Neither spelling was found, so the flag stays off.
    return false;
}

Result<UpdaterSettings> read_updater_settings(const Json& section)
{
    // Checked first because everything below looks values up by key.
    if (!section.is_object())
        return make_error("the updater settings must be an object");
    UpdaterSettings settings;
    // A missing list is not an error and leaves the endpoints empty; build_updater is the one that
    // refuses an empty list.
    if (auto endpoints = section.find("endpoints"); endpoints != section.end()) {
        if (!endpoints->is_array())
            return make_error("invalid type for updater setting `endpoints`, expected an array of strings");
        for (auto const& endpoint : *endpoints) {
            if (!endpoint.is_string())
                return make_error("invalid type for updater setting `endpoints`, expected an array of strings");
            settings.endpoints.push_back(endpoint.get<std::string>());
        }
    }
    if (auto pubkey = section.find("pubkey"); pubkey != section.end()) {
        if (!pubkey->is_string())
            return make_error("invalid type for updater setting `pubkey`, expected a string");
        settings.pubkey = pubkey->get<std::string>();
    }
    auto insecure = read_flag(section, "dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol");
    if (!insecure)
        return insecure.error();
    auto certs = read_flag(section, "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs");
    if (!certs)
        return certs.error();
    auto hostnames = read_flag(section, "dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames");
    if (!hostnames)
        return hostnames.error();
    settings.dangerous_insecure_transport_protocol = *insecure;
    settings.dangerous_accept_invalid_certs = *certs;
    settings.dangerous_accept_invalid_hostnames = *hostnames;
    return settings;
}

Result<void> check_updater_endpoints(const UpdaterSettings& settings)
{
    if (settings.dangerous_insecure_transport_protocol)
        return {};
    // One endpoint with another scheme fails the whole list, while an empty list passes.
    for (auto const& endpoint : settings.endpoints) {
        if (url_scheme(endpoint) != "https")
            return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    }
    return {};
}

Result<Configuration> build_configuration(const BuildSettings& settings)
{
    Configuration configuration;
    configuration.identity = {
        .product_name = "Quillfrost",
        .version = settings.version,
        .bundle_identifier = "pro.quillfrost.hub",
        .package_name = "quillfrost-hub",
        .description = "Quillfrost \xE2\x80\x94 desktop app launcher",
        .authors = "Quillfrost Pro",
    };
    configuration.window = {
        .label = "main",
        .title = "Quillfrost",
        .page = "index.html",
        .width = 1200,
        .height = 800,
        .minimum_width = 900,
        .minimum_height = 600,
        .centred = true,
        .theme = Theme::Dark,
    };
    // Parsed only as a check. The text is stored as given, and choose_remote_url parses it again
    // when it needs the normalised form.
    if (!parse_url(settings.front_end_url))
        return make_error("invalid front-end address: " + settings.front_end_url);
    if (!parse_url(settings.development_url))
        return make_error("invalid development address: " + settings.development_url);
    configuration.front_end_url = settings.front_end_url;
    configuration.development_url = settings.development_url;
    configuration.content_security_policy = content_security_policy(settings);
    configuration.bundle_icons
        = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" };

    // The two flags for invalid certificates and host names are left out, so read_flag gives false
    // for both whatever the build settings say.
    Json updater_section = {
        { "endpoints", settings.updater_endpoints },
        { "pubkey", settings.updater_public_key },
        { "dangerousInsecureTransportProtocol", settings.updater_insecure_transport },
    };
    auto updater = read_updater_settings(updater_section);
    if (!updater)
        return updater.error();
    configuration.updater = std::move(updater.value());
    // The pointer is borrowed: the object behind main_capability must outlive every copy of the
    // configuration.
    configuration.capability = &main_capability();
    configuration.build = settings;
    return configuration;
}

}
