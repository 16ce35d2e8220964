/*
 * Turns the page's updater commands into work in two phases. The prepare functions read and check
 * the arguments at once and refuse a malformed one; the lambda they return carries copies of the
 * values and does the network and disk work when it is run. Between commands, state lives in
 * app.page_resources: a check stores the update and answers its id, a download stores the package
 * under an id of its own, and an install finds the first and takes out the second. The combined
 * command stores no package.
 */
#include "commands/updater_page_commands.hpp"

#include "commands/build_updater.hpp"
#include "sys/http/http_header.hpp"
#include "sys/http/url.hpp"
#include "updater/feed_check.hpp"
#include "updater/update_guard.hpp"
#include "updater/update_steps.hpp"

#include <memory>

namespace quillfrost_hub {

namespace {

constexpr std::string_view prefix = "plugin:updater|";

// Reads typed values out of one invocation. It holds a reference, so it must not outlive that
// invocation; the prepare functions use it only before they return, and their lambdas capture
// plain values instead.
class Arguments {
public:
    explicit Arguments(const shell::Invocation& invocation)
        : m_invocation(invocation)
    {
    }

    // An absent key, an explicit null and arguments that are not an object all give nullptr, so
    // the readers below treat them alike. The pointer refers into the invocation.
    const Json* find(const char* key) const
    {
        if (!m_invocation.arguments.is_object())
            return nullptr;
        auto found = m_invocation.arguments.find(key);
        if (found == m_invocation.arguments.end() || found->is_null())
            return nullptr;
        return &*found;
    }

    Error refuse(const char* key, const std::string& reason) const
    {
        return make_error("invalid args `" + std::string(key) + "` for command `" + m_invocation.command + "`: " + reason);
    }

    // Absent headers give an empty list. One value that is not a string refuses the whole map;
    // whether names and values are legal in HTTP is left to apply_headers.
    Result<updater::RequestHeaders> headers() const
    {
        updater::RequestHeaders headers;
        auto const* value = find("headers");
        if (!value)
            return headers;
        if (!value->is_object())
            return refuse("headers", "expected a map of header names to strings");
        for (auto const& [name, text] : value->items()) {
            if (!text.is_string())
                return refuse("headers", "expected a map of header names to strings");
            headers.emplace_back(name, text.get<std::string>());
        }
        return headers;
    }

    Result<std::optional<std::chrono::milliseconds>> timeout() const
    {
        auto const* value = find("timeout");
        if (!value)
            return std::optional<std::chrono::milliseconds>();
        // The upper bound keeps the double inside the range of int64_t, where the cast below is
        // defined. The cast drops a fraction, so 1500.9 becomes 1500 ms. Zero is accepted and
        // differs from an absent timeout.
        if (!value->is_number() || value->get<double>() < 0 || value->get<double>() > 1e12)
            return refuse("timeout", "expected a number of milliseconds");
        return std::optional(std::chrono::milliseconds(static_cast<int64_t>(value->get<double>())));
    }

    Result<std::optional<std::string>> text(const char* key) const
    {
        auto const* value = find(key);
        if (!value)
            return std::optional<std::string>();
        if (!value->is_string())
            return refuse(key, "expected a string");
        return std::optional(value->get<std::string>());
    }

    Result<bool> flag(const char* key) const
    {
        auto const* value = find(key);
        if (!value)
            return false;
        if (!value->is_boolean())
            return refuse(key, "expected a boolean");
        return value->get<bool>();
    }

    // A missing key is an error here, unlike in the other readers: the ids read through it are
    // required.
    Result<uint64_t> number(const char* key) const
    {
        auto const* value = find(key);
        if (!value)
            return refuse(key, "command " + m_invocation.command + " missing required key " + key);
        // Testing the sign through int64_t refuses -1 before it could turn into a huge unsigned
        // id. A number written as 3.0 is stored as floating point and refused too.
        if (!value->is_number_integer() || value->get<int64_t>() < 0)
            return refuse(key, "expected a resource id");
        return value->get<uint64_t>();
    }

    // A channel is its id, as a number or as an object with an "id".
    Result<std::optional<uint64_t>> channel(const char* key) const
    {
        auto const* value = find(key);
        if (!value)
            return std::optional<uint64_t>();
        // Both 7 and {"id": 7} give 7. The key is looked for first because operator[] on a const
        // object requires it to exist; an object without it fails the integer test below.
        if (value->is_object() && value->contains("id"))
            value = &(*value)["id"];
        if (!value->is_number_integer() || value->get<int64_t>() < 0)
            return refuse(key, "expected a channel");
        return std::optional(value->get<uint64_t>());
    }

private:
    const shell::Invocation& m_invocation;
};

// Header names are HTTP tokens; values hold no control character but tab.
Result<void> apply_headers(updater::HubUpdater& hub_updater, const updater::RequestHeaders& headers)
{
    // The first illegal header stops the loop with those before it already set. Callers drop the
    // updater on failure, so a half-applied set goes no further.
    for (auto const& [name, value] : headers) {
        if (!is_header_name(name))
            return make_error("failed to parse header name");
        if (!is_header_value(value))
            return make_error("failed to parse header value");
        updater::set_header(hub_updater.headers, name, value);
    }
    return {};
}

Json check_answer(uint64_t rid, const updater::AvailableUpdate& update)
{
    Json answer = Json::object();
    answer["rid"] = rid;
    answer["currentVersion"] = update.current_version;
    answer["version"] = update.version;
    answer["date"] = update.pub_date ? Json(*update.pub_date) : Json(nullptr);
    answer["body"] = update.notes ? Json(*update.notes) : Json(nullptr);
    // On one line, as every other answer of the hub comes, whatever layout the feed chose.
    answer["rawJson"] = verbatim_json(minify_json(update.raw_json));
    return answer;
}

// "data" is left out when there is none, as for Finished; a JSON null passed as data would be
// kept.
Json event(const char* name, std::optional<Json> data)
{
    Json message = Json::object();
    message["event"] = name;
    if (data)
        message["data"] = std::move(*data);
    return message;
}

updater::DownloadCallbacks channel_events(shell::Shell& shell, std::optional<uint64_t> channel)
{
    if (!channel)
        return {};
    // The channel id is copied into each callback, but the shell is held by reference and must
    // live until the download ends.
    auto send = [&shell, id = *channel](const Json& message) { shell.send_to_channel(id, to_compact_json(message)); };
    return {
        .on_chunk =
            [send](size_t length, std::optional<uint64_t>) {
                send(event("Progress", Json { { "chunkLength", length } }));
            },
        .on_start =
            [send](std::optional<uint64_t> length) {
                send(event("Started", Json { { "contentLength", length ? Json(*length) : Json(nullptr) } }));
            },
        .on_finish = [send] { send(event("Finished", std::nullopt)); },
    };
}

Result<PageCommandWork> prepare_check(const AppHandle& app, const Arguments& arguments)
{
    auto headers = arguments.headers();
    if (!headers)
        return headers.error();
    auto timeout = arguments.timeout();
    if (!timeout)
        return timeout.error();
    auto proxy = arguments.text("proxy");
    if (!proxy)
        return proxy.error();
    auto target = arguments.text("target");
    if (!target)
        return target.error();
    auto allow_downgrades = arguments.flag("allowDowngrades");
    if (!allow_downgrades)
        return allow_downgrades.error();
    return PageCommandWork([app, headers = *headers, timeout = *timeout, proxy = *proxy, target = *target,
                               allow_downgrades = *allow_downgrades]() -> Result<Json> {
        auto hub_updater = build_updater(app, std::nullopt);
        if (!hub_updater)
            return hub_updater.error();
        auto applied = apply_headers(*hub_updater, headers);
        if (!applied)
            return applied.error();
        hub_updater->timeout = timeout;
        // Parsing only refuses a malformed URL before the feed is asked; the text itself is what
        // the updater gets.
        if (proxy) {
            auto proxy_url = parse_url(*proxy);
            if (!proxy_url)
                return proxy_url.error();
            hub_updater->proxy = proxy;
        }
        auto update = updater::check_for_update(*hub_updater, { .allow_downgrades = allow_downgrades, .target = target });
        if (!update)
            return update.error();
        if (!*update)
            return Json(nullptr);
        // Copied before the move: the answer needs the id that replace() returns, and by then the
        // original has been given away.
        auto answer_update = **update;
        auto rid = app.page_resources->replace(std::move(**update));
        return check_answer(rid, answer_update);
    });
}

Result<PageCommandWork> prepare_download(const AppHandle& app, const Arguments& arguments, bool install)
{
    auto rid = arguments.number("rid");
    if (!rid)
        return rid.error();
    auto channel = arguments.channel("onEvent");
    if (!channel)
        return channel.error();
    auto headers = arguments.headers();
    if (!headers)
        return headers.error();
    auto timeout = arguments.timeout();
    if (!timeout)
        return timeout.error();
    return PageCommandWork(
        [app, rid = *rid, channel = *channel, headers = *headers, timeout = *timeout, install]() -> Result<Json> {
            // A plain download takes no lease and is not held up by an installation. With
            // `install` set, the lease is held until the work ends.
            auto lease = install ? updater::UpdateLease::try_acquire() : std::nullopt;
            if (install && !lease)
                return make_error(updater::update_in_progress_error);
            auto update = app.page_resources->find<updater::AvailableUpdate>(rid);
            if (!update)
                return update.error();
            // A hub that cannot replace itself says so before it downloads a package it cannot use.
            if (install) {
                auto installable = updater::check_installable_bundle((*update)->hub_updater);
                if (!installable)
                    return installable.error();
            }
            // This call's headers and timeout go to a copy, so the stored update keeps its own for
            // later calls. Without a timeout here, the stored one stays in force.
            auto with_options = **update;
            auto applied = apply_headers(with_options.hub_updater, headers);
            if (!applied)
                return applied.error();
            if (timeout)
                with_options.hub_updater.timeout = timeout;
            // Filled before the download, so that its check of the running hub can overlap the
            // transfer. It stays empty for a plain download, which returns before the dereference
            // below.
            std::optional<updater::PublisherRule> publisher_rule;
            if (install)
                publisher_rule.emplace((*update)->hub_updater);
            auto package = updater::download_verified_package(with_options, channel_events(app.shell, channel));
            if (!package)
                return package.error();
            if (!install)
                return Json(app.page_resources->replace(std::move(*package)));
            // Installs from the stored update, not from the copy: the options of this call applied
            // to the download alone.
            auto installed = updater::install_verified_package(**update, *package, *publisher_rule);
            if (!installed)
                return installed.error();
            return Json(nullptr);
        });
}

Result<PageCommandWork> prepare_install(const AppHandle& app, const Arguments& arguments)
{
    auto update_rid = arguments.number("updateRid");
    if (!update_rid)
        return update_rid.error();
    auto bytes_rid = arguments.number("bytesRid");
    if (!bytes_rid)
        return bytes_rid.error();
    return PageCommandWork([app, update_rid = *update_rid, bytes_rid = *bytes_rid]() -> Result<Json> {
        // The lease and the update are settled before the package is taken out, so a refusal at
        // either leaves the package stored and the page can try again with the same ids.
        auto lease = updater::UpdateLease::try_acquire();
        if (!lease)
            return make_error(updater::update_in_progress_error);
        auto update = app.page_resources->find<updater::AvailableUpdate>(update_rid);
        if (!update)
            return update.error();
        // Only "download" makes packages, and only after their signature holds. Taken out, the
        // package's memory goes with the installation.
        auto package = app.page_resources->take<std::string>(bytes_rid);
        if (!package)
            return package.error();
        // A failed installation does not put the package back; another attempt needs a new
        // download.
        auto installed = updater::install_verified_package(**update, **package);
        if (!installed)
            return installed.error();
        return Json(nullptr);
    });
}

}

const std::vector<PageCommand>& page_commands()
{
    using Invocation = shell::Invocation;
    // Built on the first call and shared by later ones. The key lists name the arguments that the
    // prepare functions read, so a new argument belongs in both places. The two download rows
    // differ only in the flag that makes prepare_download install the package instead of storing
    // it.
    static const std::vector<PageCommand> table = {
        { std::string(prefix) + "check", { "headers", "timeout", "proxy", "target", "allowDowngrades" },
            [](const AppHandle& app, const Invocation& invocation) { return prepare_check(app, Arguments(invocation)); } },
        { std::string(prefix) + "download", { "rid", "onEvent", "headers", "timeout" },
            [](const AppHandle& app, const Invocation& invocation) {
                return prepare_download(app, Arguments(invocation), false);
            } },
        { std::string(prefix) + "install", { "updateRid", "bytesRid" },
            [](const AppHandle& app, const Invocation& invocation) { return prepare_install(app, Arguments(invocation)); } },
        { std::string(prefix) + "download_and_install", { "rid", "onEvent", "headers", "timeout" },
            [](const AppHandle& app, const Invocation& invocation) {
                return prepare_download(app, Arguments(invocation), true);
            } },
    };
    return table;
}

}
