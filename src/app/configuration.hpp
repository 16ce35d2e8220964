#pragma once

#include "app/build_settings.hpp"
#include "app/capability.hpp"
#include "sys/json/json.hpp"
#include "sys/result.hpp"

#include <string>
#include <vector>

namespace quillfrost_hub {

struct Identity {
    std::string product_name;
    std::string version;
    std::string bundle_identifier;
    std::string package_name;
    std::string description;
    std::string authors;
};

enum class Theme { Light, Dark };

struct WindowConfiguration {
    std::string label;
    std::string title;
    std::string page;
    int width { 0 };
    int height { 0 };
    int minimum_width { 0 };
    int minimum_height { 0 };
    bool centred { false };
    Theme theme { Theme::Dark };
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool dangerous_insecure_transport_protocol { false };
    bool dangerous_accept_invalid_certs { false };
    bool dangerous_accept_invalid_hostnames { false };
};

// The whole configuration the hub is built with. Nothing in it changes at run time.
struct Configuration {
    Identity identity;
    WindowConfiguration window;
    std::string front_end_url;
    std::string development_url;
    std::string content_security_policy;
    std::vector<std::string> bundle_icons;
    UpdaterSettings updater;
    const Capability* capability { nullptr };
    BuildSettings build;
};

Result<Configuration> build_configuration(const BuildSettings& settings);

// Reads the self-updater's section as it is written in a configuration file: both the
// camelCase and the dashed spellings of the three dangerous flags; other keys are ignored.
Result<UpdaterSettings> read_updater_settings(const Json& section);

// The plugin refuses plain-http endpoints unless insecure transport is allowed.
Result<void> check_updater_endpoints(const UpdaterSettings& settings);

std::string content_security_policy(const BuildSettings& settings);

}
