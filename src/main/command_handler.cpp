#include "main/command_handler.hpp"

#include "commands/commands.hpp"
#include "commands/updater_page_commands.hpp"
#include "shell/shell_open.hpp"

#include <functional>
#include <vector>

namespace quillfrost_hub {

namespace {

std::string json_type_name(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    default:
        return "a value of another kind";
    }
}

using Arguments = std::vector<std::optional<std::string>>;
using AsyncCommand = std::function<Result<Json>(const AppHandle&, const Arguments&)>;

struct ArgumentSpec {
    const char* key;
    Presence presence;
};

struct AsyncCommandSpec {
    const char* name;
    std::vector<ArgumentSpec> arguments;
    AsyncCommand run;
};

const std::vector<AsyncCommandSpec>& async_commands()
{
    static const std::vector<AsyncCommandSpec> table = {
        { "launch_app", { { "appId", Presence::Required } },
            [](const AppHandle& app, const Arguments& arguments) { return launch_app(app, *arguments[0]); } },
        { "install_app",
            { { "appId", Presence::Required }, { "token", Presence::Optional }, { "cfAccessToken", Presence::Optional } },
            [](const AppHandle& app, const Arguments& arguments) {
                return install_app(app, *arguments[0], arguments[1], arguments[2]);
            } },
        { "check_updates", { { "token", Presence::Optional } },
            [](const AppHandle& app, const Arguments& arguments) { return check_updates(app, arguments[0]); } },
        { "get_hub_version", { { "token", Presence::Optional } },
            [](const AppHandle& app, const Arguments& arguments) { return get_hub_version(app, arguments[0]); } },
        { "workstation_check", {}, [](const AppHandle& app, const Arguments&) { return workstation_check(app); } },
        { "get_installed_apps", {}, [](const AppHandle& app, const Arguments&) { return get_installed_apps(app); } },
        { "install_hub_update", { { "token", Presence::Optional } },
            [](const AppHandle& app, const Arguments& arguments) { return install_hub_update(app, arguments[0]); } },
    };
    return table;
}

void answer(shell::Responder& responder, const Result<Json>& result)
{
    if (result)
        responder.resolve(to_compact_json(*result));
    else
        responder.reject(result.message());
}

constexpr const char* shell_open_command = "plugin:shell|open";

// The one built-in window-shell operation the page calls: handing an address to the system's
// handler, when the capability grants it. It starts the handler without waiting for it, so it
// answers on the calling thread.
shell::Dispatch open_address(const AppHandle& app, const shell::Invocation& invocation)
{
    auto const* capability = app.configuration.capability;
    if (!capability || !capability->grants("shell", "open"))
        return shell::Dispatch::refused(shell::permission_error(shell_open_command));
    auto path = invocation.arguments.find("path");
    if (path == invocation.arguments.end() || !path->is_string())
        return shell::Dispatch::refused(
            std::string("invalid args `path` for command `") + shell_open_command + "`: expected a string");
    auto opened = shell::open_with_system_handler(path->get<std::string>());
    if (opened)
        invocation.responder->resolve("null");
    else
        invocation.responder->reject(opened.message());
    return shell::Dispatch::accepted();
}

}

Result<std::optional<std::string>> read_string_argument(const shell::Invocation& invocation, const char* key, Presence presence)
{
    auto refuse = [&](const std::string& reason) {
        return make_error("invalid args `" + std::string(key) + "` for command `" + invocation.command + "`: " + reason);
    };
    const Json* value = nullptr;
    if (invocation.arguments.is_object()) {
        if (auto found = invocation.arguments.find(key); found != invocation.arguments.end())
            value = &*found;
    }
    if (value == nullptr || value->is_null()) {
        if (presence == Presence::Required)
            return refuse("command " + invocation.command + " missing required key " + key);
        return std::optional<std::string>();
    }
    if (!value->is_string())
        return refuse("expected a string, found " + json_type_name(*value));
    return std::optional<std::string>(value->get<std::string>());
}

shell::Dispatch dispatch_command(const AppHandle& app, shell::Invocation invocation)
{
    if (invocation.command == "get_build_id") {
        invocation.responder->resolve(to_compact_json(Json(get_build_id(app.settings()))));
        return shell::Dispatch::accepted();
    }
    if (invocation.command == shell_open_command)
        return open_address(app, invocation);
    if (invocation.command == "show_offline") {
        auto return_to = read_string_argument(invocation, "returnTo", Presence::Optional);
        if (!return_to)
            return shell::Dispatch::refused(return_to.message());
        auto shown = show_offline(app, *return_to);
        if (shown)
            invocation.responder->resolve("null");
        else
            invocation.responder->reject(shown.message());
        return shell::Dispatch::accepted();
    }
    if (updater::is_page_command(invocation.command)) {
        auto work = updater::prepare_page_command(app, invocation);
        if (!work)
            return shell::Dispatch::refused(work.message());
        auto responder = invocation.responder;
        app.tasks.spawn([run = std::move(*work), responder] { answer(*responder, run()); },
            [responder](const std::string& description) { responder->reject(description); });
        return shell::Dispatch::accepted();
    }
    for (auto const& command : async_commands()) {
        if (invocation.command != command.name)
            continue;
        Arguments arguments;
        for (auto const& declared : command.arguments) {
            auto argument = read_string_argument(invocation, declared.key, declared.presence);
            if (!argument)
                return shell::Dispatch::refused(argument.message());
            arguments.push_back(std::move(*argument));
        }
        auto responder = invocation.responder;
        app.tasks.spawn(
            [app, run = command.run, arguments = std::move(arguments), responder] { answer(*responder, run(app, arguments)); },
            [responder](const std::string& description) { responder->reject(description); });
        return shell::Dispatch::accepted();
    }
    return shell::Dispatch::declined();
}

}
