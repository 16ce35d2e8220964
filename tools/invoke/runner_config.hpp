#pragma once

#include "app/build_settings.hpp"
#include "sys/json/json.hpp"
#include "sys/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillfrost_hub {

struct RunnerConfig {
    BuildSettings settings;
    std::optional<std::string> remote_url;
};

// The text of the config file named `path` as JSON, read as any outside JSON is (read_json).
Result<Json> read_config_text(const std::string& path, std::string_view text);

// Applies the runner's fixed configuration keys over the shipped settings. Every key is
// optional; an unknown key or a value of the wrong type is an error.
Result<RunnerConfig> read_runner_config(const Json& document);

struct RunnerConfigKey {
    std::string name;
    std::string type; // "string", "boolean", "array of strings"
};

// Every key read_runner_config knows, in alphabetical order.
std::vector<RunnerConfigKey> runner_config_keys();

}
