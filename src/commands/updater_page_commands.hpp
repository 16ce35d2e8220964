#pragma once

#include "app/app_handle.hpp"
#include "shell/shell.hpp"
#include "sys/json.hpp"
#include "sys/result.hpp"

#include <functional>
#include <string_view>

namespace quillfrost_hub::updater {

// The self-updater component's own commands, which the page calls without a token and with
// request options of its own: "plugin:updater|check", "plugin:updater|download",
// "plugin:updater|install" and "plugin:updater|download_and_install".
bool is_page_command(std::string_view command);

using PageCommandWork = std::function<Result<Json>()>;

// Reads an invocation's arguments and returns the work to run on a task of its own; a refusal
// is an argument error, answered before anything runs.
//   check: "headers" (object of strings), "timeout" (milliseconds), "proxy" (URL), "target", "allowDowngrades"
//   download, download_and_install: "rid", "onEvent" (a channel id, or an object with "id"), "headers", "timeout"
//   install: "updateRid", "bytesRid"
Result<PageCommandWork> prepare_page_command(const AppHandle& app, const shell::Invocation& invocation);

}
