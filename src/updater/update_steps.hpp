#pragma once

#include "sys/result.hpp"
#include "updater/feed_check.hpp"
#include "updater/package_download.hpp"
#include "updater/publisher_rule.hpp"

#include <string>
#include <string_view>

namespace quillfrost_hub::updater {

// The package of an update, downloaded whole and checked against the update's signature.
Result<std::string> download_verified_package(const AvailableUpdate& update, const DownloadCallbacks& callbacks);

// Puts a verified package in place of the bundle of the updater that found the update. A hub
// that passes the publisher check takes only a package whose bundle passes it too; `rule`,
// made before the download, has asked the hub's own bundle meanwhile.
Result<void> install_verified_package(const AvailableUpdate& update, std::string_view package);
Result<void> install_verified_package(const AvailableUpdate& update, std::string_view package, PublisherRule& rule);

}
