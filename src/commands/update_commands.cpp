/*
 * Answers three requests about the hub's own update: whether one exists, which version runs and
 * which is newest, and installing it. Each builds a new updater from the app and token and asks
 * the feed again, so no result is carried from a check to an installation. The installation goes
 * through lease, bundle check, feed check, download and install in that order, and stops at the
 * first failure.
 */
#include "commands/build_updater.hpp"
#include "commands/commands.hpp"
#include "shell/shell.hpp"
#include "updater/feed_check.hpp"
#include "updater/update_guard.hpp"
#include "updater/update_steps.hpp"

#include <cstdio>

namespace quillfrost_hub {

namespace {

Json update_result(const std::optional<updater::AvailableUpdate>& update)
{
    Json result = Json::object();
    result["available"] = update.has_value();
    result["version"] = update ? Json(update->version) : Json(nullptr);
    // Null both when there is no update and when the update has no notes; the first test keeps an
    // empty optional from being read.
    result["body"] = update && update->notes ? Json(*update->notes) : Json(nullptr);
    return result;
}

Json hub_version(const std::string& current, const std::optional<updater::AvailableUpdate>& update)
{
    Json result = Json::object();
    result["current"] = current;
    result["latest"] = update ? Json(update->version) : Json(nullptr);
    result["updateAvailable"] = update.has_value();
    return result;
}

// The download total and the completion line go to standard output as they happen, so that
// whoever started the hub from a terminal sees the update progress.
updater::DownloadCallbacks progress_lines(uint64_t& total)
{
    // The callback holds the counter by reference, so the caller's variable must outlive the
    // download. Chunks of 1000 and 500 bytes print 1000, then 1500.
    return {
        .on_chunk =
            [&total](size_t chunk_length, std::optional<uint64_t>) {
                total += chunk_length;
                std::printf("Downloaded %llu bytes\n", static_cast<unsigned long long>(total));
                std::fflush(stdout);
            },
        .on_start = nullptr,
        .on_finish =
            [] {
                std::printf("Download complete, installing...\n");
                std::fflush(stdout);
            },
    };
}

}

Result<Json> check_updates(const AppHandle& app, const std::optional<std::string>& token)
{
    auto hub_updater = build_updater(app, token);
    if (!hub_updater)
        return hub_updater.error();
    auto update = updater::check_for_update(*hub_updater);
    if (!update)
        return update.error();
    return update_result(*update);
}

Result<Json> get_hub_version(const AppHandle& app, const std::optional<std::string>& token)
{
    auto const& current = app.configuration.identity.version;
    auto hub_updater = build_updater(app, token);
    // Unlike a failed check, a failure to build the updater is returned as an error.
    if (!hub_updater)
        return hub_updater.error();
    // A failed check answers like a check that found nothing: the page shows the running version.
    auto update = updater::check_for_update(*hub_updater);
    return hub_version(current, update ? *update : std::nullopt);
}

Result<Json> install_hub_update(const AppHandle& app, const std::optional<std::string>& token)
{
    // Taken first and held until the function returns, so that an installation started meanwhile
    // is refused before it downloads anything.
    auto lease = updater::UpdateLease::try_acquire();
    if (!lease)
        return make_error(updater::update_in_progress_error);
    auto const long_work = app.shell.begin_long_work("Updating Quillfrost");
    auto hub_updater = build_updater(app, token);
    if (!hub_updater)
        return hub_updater.error();
    auto installable = updater::check_installable_bundle(*hub_updater);
    if (!installable)
        return installable.error();
    // The running hub's own signature is asked while the feed and the package download.
    updater::PublisherRule publisher_rule(*hub_updater);
    auto update = updater::check_for_update(*hub_updater);
    if (!update)
        return update.error();
    // The outer result tells whether the check worked, the inner optional whether it found an
    // update. Finding none is an error here, while check_updates answers it with `available`
    // false.
    if (!*update)
        return make_error("No update available");
    auto const& available = **update;

    uint64_t total = 0;
    auto package = updater::download_verified_package(available, progress_lines(total));
    if (!package)
        return package.error();
    auto installed = updater::install_verified_package(available, *package, publisher_rule);
    if (!installed)
        return installed.error();
    return Json(nullptr);
}

}
