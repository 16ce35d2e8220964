/*
 * Turns JSON into runner settings through one static table that maps a key name to a type label
 * and a function that checks and stores its value. Text is first parsed to a document, which is
 * then walked member by member, each value going through its table entry into a config that starts
 * from the shipped settings. The same table produces the key listing, so a key added there is both
 * accepted and listed.
 */
#include "runner_config.hpp"

#include <functional>
#include <map>

namespace quillfrost_hub {

namespace {

using Apply = std::function<Result<void>(RunnerConfig&, const Json&)>;

struct ConfigKey {
    // Only a label: the check itself lives in `apply`, so the two must be changed together.
    const char* type; // as the help and the refusals name it
    // Its error is a bare predicate such as "must be a string", because the caller puts the key
    // name in front of it.
    Apply apply;
};

ConfigKey text(std::function<void(RunnerConfig&, std::string)> store)
{
    // `store` is captured by copy because the lambda stays in the table long after this function
    // has returned.
    return { "string", [store](RunnerConfig& config, const Json& value) -> Result<void> {
                if (!value.is_string())
                    return make_error("must be a string");
                store(config, value.get<std::string>());
                return {};
            } };
}

const std::map<std::string, ConfigKey>& config_keys()
{
    // Built on the first call and then shared. Returning a reference to this one map is what lets
    // an iterator from one call be compared with end() from another.
    static const std::map<std::string, ConfigKey> table = {
        { "remoteUrl", text([](RunnerConfig& c, std::string v) { c.remote_url = v; }) },
        { "downloadsOrigin", text([](RunnerConfig& c, std::string v) { c.settings.downloads_origin = v; }) },
        { "qaDownloadsOrigin", text([](RunnerConfig& c, std::string v) { c.settings.qa_downloads_origin = v; }) },
        { "installerPublicKey", text([](RunnerConfig& c, std::string v) { c.settings.installer_public_key = v; }) },
        { "teamId", text([](RunnerConfig& c, std::string v) { c.settings.team_id = v; }) },
        { "updaterPublicKey", text([](RunnerConfig& c, std::string v) { c.settings.updater_public_key = v; }) },
        { "caFile", text([](RunnerConfig& c, std::string v) { c.settings.ca_file = v; }) },
        { "applicationsDir", text([](RunnerConfig& c, std::string v) { c.settings.applications_dir = v; }) },
        { "systemRoot", text([](RunnerConfig& c, std::string v) { c.settings.system_root = v; }) },
        { "toolsPath", text([](RunnerConfig& c, std::string v) { c.settings.tools_path = v; }) },
        { "dataDir", text([](RunnerConfig& c, std::string v) { c.settings.data_dir = v; }) },
        { "executablePath", text([](RunnerConfig& c, std::string v) { c.settings.executable_path = v; }) },
        { "version", text([](RunnerConfig& c, std::string v) { c.settings.version = v; }) },
        { "dangerousInsecureTransportProtocol",
            { "boolean",
                [](RunnerConfig& config, const Json& value) -> Result<void> {
                    // There is no conversion from other types, so 1 or "true" is refused.
                    if (!value.is_boolean())
                        return make_error("must be a boolean");
                    config.settings.updater_insecure_transport = value.get<bool>();
                    return {};
                } } },
        { "updaterEndpoints",
            { "array of strings",
                [](RunnerConfig& config, const Json& value) -> Result<void> {
                    if (!value.is_array())
                        return make_error("must be an array of strings");
                    // Collected in a local first, so a bad element leaves the configured list as
                    // it was. A valid array replaces the shipped endpoints rather than adding to
                    // them, and an empty one clears them.
                    std::vector<std::string> endpoints;
                    for (auto const& endpoint : value) {
                        if (!endpoint.is_string())
                            return make_error("must be an array of strings");
                        endpoints.push_back(endpoint.get<std::string>());
                    }
                    config.settings.updater_endpoints = std::move(endpoints);
                    return {};
                } } },
    };
    return table;
}

}

Result<Json> read_config_text(const std::string& path, std::string_view text)
{
    auto document = read_json(text);
    if (!document)
        return make_error(path + " is not JSON: " + document.message());
    return document;
}

Result<RunnerConfig> read_runner_config(const Json& document)
{
    // `remote_url` stays empty unless the document has `remoteUrl`; an empty object yields just
    // the shipped settings.
    RunnerConfig config { shipped_build_settings(), std::nullopt };
    if (!document.is_object())
        return make_error("the config must be a JSON object");
    for (auto const& [key, value] : document.items()) {
        auto known = config_keys().find(key);
        if (known == config_keys().end())
            return make_error("unknown config key `" + key + "`");
        // The first failure ends the read and the partly filled config is dropped. For example,
        // `teamId` set to 5 gives "config key `teamId` must be a string".
        auto applied = known->second.apply(config, value);
        if (!applied)
            return make_error("config key `" + key + "` " + applied.message());
    }
    return config;
}

std::vector<RunnerConfigKey> runner_config_keys()
{
    std::vector<RunnerConfigKey> keys;
    // The alphabetical order comes from std::map, which compares keys byte by byte, so capitals
    // would sort before lowercase letters.
    for (auto const& [name, key] : config_keys())
        keys.push_back({ name, key.type });
    return keys;
}

}
