/*
 * Routes calls from the page to the hub's commands and sends their results back. Dispatch looks
 * the name up in one table, and the entry's dispatcher reads the arguments and checks any
 * permission before work starts. A call that fails there is returned as refused and its responder
 * is left untouched. An accepted call is answered through the responder, either before dispatch
 * returns or later from a task, which is why tasks share ownership of the responder and hold
 * copies of what they need.
 */
#include "main/command_handler.hpp"

#include "commands/commands.hpp"
#include "commands/updater_page_commands.hpp"
#include "shell/shell_open.hpp"

#include <functional>
#include <vector>

namespace quillfrost_hub {

namespace {

// Words the found type for an argument error. The library keeps signed, unsigned and
// floating-point numbers apart, but 3, -3 and 3.5 are all just "a number" to the page.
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

// Settles the call: a success resolves with the value as compact JSON text, a failure rejects with
// the bare message. Both the calling-thread path and the task path end here, so the page sees the
// same form of answer from either.
void answer(shell::Responder& responder, const Result<Json>& result)
{
    if (result)
        responder.resolve(to_compact_json(*result));
    else
        responder.reject(result.message());
}

// The table entry, the permission error and the argument error share this constant, so the name
// matched and the name reported stay the same.
constexpr const char* shell_open_command = "plugin:shell|open";

// The one built-in window-shell operation the page calls: handing an address to the system's
// handler, when the capability grants it. It starts the handler without waiting for it, so it
// answers on the calling thread.
shell::Dispatch open_address(const AppHandle& app, const shell::Invocation& invocation)
{
    // Having no capability counts as not being granted the operation. The grant is checked before
    // the arguments are read, so a call without it gets the permission error whatever it passed.
    auto const* capability = app.configuration.capability;
    if (!capability || !capability->grants("shell", "open"))
        return shell::Dispatch::refused(shell::permission_error(shell_open_command));
    // Looking up a key in a value that is not an object gives end(), so missing arguments and a
    // missing key take the same branch. The end() test must come first, because the iterator can't
    // be dereferenced otherwise. A null path is refused too.
    auto path = invocation.arguments.find("path");
    if (path == invocation.arguments.end() || !path->is_string())
        return shell::Dispatch::refused(
            std::string("invalid args `path` for command `") + shell_open_command + "`: expected a string");
    // From here on the call counts as accepted, even if the handler fails to start: that failure
    // goes to the page through the responder. A success has no value to report and resolves with
    // the JSON text "null".
    auto opened = shell::open_with_system_handler(path->get<std::string>());
    if (opened)
        invocation.responder->resolve("null");
    else
        invocation.responder->reject(opened.message());
    return shell::Dispatch::accepted();
}

using Arguments = std::vector<std::optional<std::string>>;
using Run = std::function<Result<Json>(const AppHandle&, const Arguments&)>;
using Dispatcher = std::function<shell::Dispatch(const AppHandle&, const shell::Invocation&)>;

// OnCallingThread runs the command inside dispatch, so it holds up the caller until it has
// answered. AsTask hands it to the task runtime and is the choice for work that may take long.
enum class Answering { OnCallingThread, AsTask };

// The key is a bare pointer that the table's dispatchers keep using, so it must stay valid as long
// as they do; the string literals passed here do.
struct ArgumentSpec {
    const char* key;
    Presence presence;
};

// The argument keys serve the command descriptions, while the dispatcher reads the arguments by
// itself. string_command derives both from one list; for the other entries the keys have to be
// kept in step with what their dispatcher reads.
struct CommandSpec {
    std::string name;
    std::vector<std::string> argument_keys;
    Dispatcher dispatch;
};

// Both callbacks hold the responder by shared pointer, so it outlives the invocation that brought
// it. The second callback turns a description from the task runtime into a rejection for the page.
void spawn_answering(const AppHandle& app, const std::shared_ptr<shell::Responder>& responder, std::function<Result<Json>()> run)
{
    app.tasks.spawn([run = std::move(run), responder] { answer(*responder, run()); },
        [responder](const std::string& description) { responder->reject(description); });
}

// A command whose arguments are strings: all of them are read, and any refused, before it runs.
CommandSpec string_command(const char* name, std::vector<ArgumentSpec> arguments, Answering answering, Run run)
{
    std::vector<std::string> keys;
    keys.reserve(arguments.size());
    // The keys are copied out before the dispatcher below takes over the argument list by move;
    // afterwards there would be nothing dependable left to read.
    for (auto const& argument : arguments)
        keys.emplace_back(argument.key);
    auto dispatch = [arguments = std::move(arguments), answering, run = std::move(run)](
                        const AppHandle& app, const shell::Invocation& invocation) {
        // Values keep the declared order, and an optional argument that was not given still takes
        // its place as an empty entry. For install_app with an appId and a cfAccessToken but no
        // token, the list is the id, empty, the access token, so index 2 still means
        // cfAccessToken.
        Arguments values;
        for (auto const& declared : arguments) {
            // Two layers come back: a failed result is a refusal, while a successful one may hold
            // an empty optional, meaning the argument was not given.
            auto value = read_string_argument(invocation, declared.key, declared.presence);
            if (!value)
                return shell::Dispatch::refused(value.message());
            values.push_back(std::move(*value));
        }
        // The task captures copies of the app handle, the function and the values, because it may
        // run after this call has returned and its locals are gone. The direct call needs no
        // copies.
        if (answering == Answering::OnCallingThread)
            answer(*invocation.responder, run(app, values));
        else
            spawn_answering(app, invocation.responder, [app, run, values] { return run(app, values); });
        return shell::Dispatch::accepted();
    };
    return { name, std::move(keys), std::move(dispatch) };
}

// Adapts a command that yields no value: success becomes JSON null, and an error is passed on
// unchanged.
Result<Json> answered_null(const Result<void>& result)
{
    if (!result)
        return result.error();
    return Json(nullptr);
}

// The one table of what the page may call: dispatch and the runner's help both read it.
const std::vector<CommandSpec>& commands()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. C++ guards the initialization of a local static, so simultaneous first calls still
    // build one table.
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> table = {
            string_command("launch_app", { { "appId", Presence::Required } }, Answering::AsTask,
                [](const AppHandle& app, const Arguments& arguments) { return launch_app(app, *arguments[0]); }),
            string_command("install_app",
                { { "appId", Presence::Required }, { "token", Presence::Optional }, { "cfAccessToken", Presence::Optional } },
                Answering::AsTask,
                [](const AppHandle& app, const Arguments& arguments) {
                    // The id can be dereferenced because a Required argument always has a value
                    // once the dispatcher gets this far. The other two are optional and are passed
                    // on as they are, possibly empty.
                    return install_app(app, *arguments[0], arguments[1], arguments[2]);
                }),
            string_command("get_build_id", {}, Answering::OnCallingThread,
                [](const AppHandle& app, const Arguments&) -> Result<Json> { return Json(get_build_id(app.settings())); }),
            string_command("show_offline", { { "returnTo", Presence::Optional } }, Answering::OnCallingThread,
                [](const AppHandle& app, const Arguments& arguments) { return answered_null(show_offline(app, arguments[0])); }),
            string_command("check_updates", { { "token", Presence::Optional } }, Answering::AsTask,
                [](const AppHandle& app, const Arguments& arguments) { return check_updates(app, arguments[0]); }),
            string_command("get_hub_version", { { "token", Presence::Optional } }, Answering::AsTask,
                [](const AppHandle& app, const Arguments& arguments) { return get_hub_version(app, arguments[0]); }),
            string_command("workstation_check", {}, Answering::AsTask,
                [](const AppHandle& app, const Arguments&) { return workstation_check(app); }),
            string_command("get_installed_apps", {}, Answering::AsTask,
                [](const AppHandle& app, const Arguments&) { return get_installed_apps(app); }),
            string_command("install_hub_update", { { "token", Presence::Optional } }, Answering::AsTask,
                [](const AppHandle& app, const Arguments& arguments) { return install_hub_update(app, arguments[0]); }),
        };
        // These commands read their own arguments, so they bypass string_command. prepare runs on
        // the calling thread and can still refuse the call; the work it returns becomes the task.
        // Name, keys and prepare are copied into the table entry.
        for (auto const& page_command : page_commands()) {
            table.push_back({ page_command.name, page_command.argument_keys,
                [prepare = page_command.prepare](const AppHandle& app, const shell::Invocation& invocation) {
                    auto work = prepare(app, invocation);
                    if (!work)
                        return shell::Dispatch::refused(work.message());
                    spawn_answering(app, invocation.responder, std::move(*work));
                    return shell::Dispatch::accepted();
                } });
        }
        table.push_back({ shell_open_command, { "path" }, open_address });
        return table;
    }();
    return table;
}

}

// Success covers two cases, a given string and an argument not given, so a caller must check the
// result first and then the optional inside it.
Result<std::optional<std::string>> read_string_argument(const shell::Invocation& invocation, const char* key, Presence presence)
{
    // For launch_app without an id the text reads: invalid args `appId` for command `launch_app`:
    // command launch_app missing required key appId.
    auto refuse = [&](const std::string& reason) {
        return make_error("invalid args `" + std::string(key) + "` for command `" + invocation.command + "`: " + reason);
    };
    // A null pointer stands for "not given". Arguments that are not an object are treated as
    // having no keys, so they fail a required argument and pass an optional one.
    const Json* value = nullptr;
    if (invocation.arguments.is_object()) {
        if (auto found = invocation.arguments.find(key); found != invocation.arguments.end())
            value = &*found;
    }
    // An explicit null counts as absent, so for a required key it is reported as missing and not
    // as a wrong type. An empty string is a given value and goes through.
    if (value == nullptr || value->is_null()) {
        if (presence == Presence::Required)
            return refuse("command " + invocation.command + " missing required key " + key);
        return std::optional<std::string>();
    }
    // The type is checked for optional arguments as well: a token of 42 is refused with "expected
    // a string, found a number" and is not taken as absent.
    if (!value->is_string())
        return refuse("expected a string, found " + json_type_name(*value));
    return std::optional<std::string>(value->get<std::string>());
}

// Copies names and keys from the table that dispatch searches, in table order, so an added command
// is listed without a change here.
std::vector<CommandDescription> command_descriptions()
{
    std::vector<CommandDescription> descriptions;
    for (auto const& command : commands())
        descriptions.push_back({ command.name, command.argument_keys });
    return descriptions;
}

// Names are compared exactly, including case, and the first match wins, so a later entry with a
// name already in the table would not be reached.
shell::Dispatch dispatch_command(const AppHandle& app, const shell::Invocation& invocation)
{
    for (auto const& command : commands()) {
        if (invocation.command == command.name)
            return command.dispatch(app, invocation);
    }
    // Declined means that no command has this name, which is distinct from refused, where a
    // command was found but turned the call down.
    return shell::Dispatch::declined();
}

}
