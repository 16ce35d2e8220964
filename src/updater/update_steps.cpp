#include "updater/update_steps.hpp"

#include "updater/bundle_replacement.hpp"
#include "updater/package_signature.hpp"

namespace quillfrost_hub::updater {

Result<std::string> download_verified_package(const AvailableUpdate& update, const DownloadCallbacks& callbacks)
{
    // Each chunk is hashed as it arrives, while it is still in the processor's caches, so the
    // signature is checked the moment the body ends, before anything is written.
    PackageVerifier verifier(update.signature, update.hub_updater.public_key);
    auto package = download_package(update, callbacks, [&](std::string_view chunk) { verifier.add(chunk); });
    if (!package)
        return package.error();
    auto verified = verifier.verify(*package);
    if (!verified)
        return verified.error();
    return package;
}

namespace {

// A hub the maker signed takes only a bundle the maker signed, so that the update key alone
// cannot replace it with other code; a development or ad hoc build updates as it always has.
PublisherCheck new_bundle_check(const HubUpdater& hub_updater)
{
    if (!hub_updater.check_publisher || !hub_updater.check_publisher(hub_updater.bundle_path))
        return {};
    return hub_updater.check_publisher;
}

}

Result<void> install_verified_package(const AvailableUpdate& update, std::string_view package)
{
    auto const& hub_updater = update.hub_updater;
    // The page's own commands download before they install: this is their last check before
    // anything on disk is touched.
    auto installable = check_installable_bundle(hub_updater);
    if (!installable)
        return installable;
    return install_package(package,
        { .bundle_path = hub_updater.bundle_path,
            .tools_path = hub_updater.tools_path,
            .limits = {},
            .check_new_bundle = new_bundle_check(hub_updater) });
}

}
