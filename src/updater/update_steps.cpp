#include "updater/update_steps.hpp"

#include "updater/background_hashing.hpp"
#include "updater/bundle_replacement.hpp"
#include "updater/package_signature.hpp"

namespace quillfrost_hub::updater {

Result<std::string> download_verified_package(const AvailableUpdate& update, const DownloadCallbacks& callbacks)
{
    // The chunks are hashed as they arrive, on a thread beside the one that receives them, so
    // the signature is checked the moment the body ends, before anything is written.
    PackageVerifier verifier(update.signature, update.hub_updater.public_key);
    BackgroundHashing hashing(verifier);
    auto package = download_package(update, callbacks, [&](std::string_view chunk) { hashing.add(chunk); });
    if (!package)
        return package.error();
    auto verified = hashing.finish() ? verifier.verify(*package)
                                     : verify_package_signature(*package, update.signature, update.hub_updater.public_key);
    if (!verified)
        return verified.error();
    return package;
}

Result<void> install_verified_package(const AvailableUpdate& update, std::string_view package)
{
    PublisherRule rule(update.hub_updater);
    return install_verified_package(update, package, rule);
}

Result<void> install_verified_package(const AvailableUpdate& update, std::string_view package, PublisherRule& rule)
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
            .check_new_bundle = rule.new_bundle_check() });
}

}
