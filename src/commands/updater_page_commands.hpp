#pragma once

#include "app/app_handle.hpp"
#include "shell/shell.hpp"
#include "sys/json/json.hpp"
#include "sys/result.hpp"

#include <functional>
#include <string>
#include <vector>

namespace quillfrost_hub {

using PageCommandWork = std::function<Result<Json>()>;

// One of the self-updater component's own commands, which the page calls without a token and
// with request options of its own. `prepare` reads the invocation's arguments and returns the
// work to run on a task of its own; a refusal is an argument error, answered before anything runs.
struct PageCommand {
    std::string name; // "plugin:updater|check", …
    std::vector<std::string> argument_keys; // the keys `prepare` reads, in the order it reads them
    std::function<Result<PageCommandWork>(const AppHandle&, const shell::Invocation&)> prepare;
};

// check, download, install and download_and_install, in that order.
const std::vector<PageCommand>& page_commands();

}
