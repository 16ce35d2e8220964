#pragma once

#include "sys/result.hpp"
#include "updater/feed_check.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillfrost_hub::updater {

struct DownloadCallbacks {
    // After each chunk is added: its length and the size the server announced, if any.
    std::function<void(size_t chunk_length, std::optional<uint64_t> content_length)> on_chunk;
    // Before the first chunk, once the response is known to be a success.
    std::function<void(std::optional<uint64_t> content_length)> on_start;
    std::function<void()> on_finish;
};

inline constexpr const char* insecure_package_url_error = "The update package URL must use a secure protocol like `https`.";

// Downloads the whole package into memory with the updater's headers and Accept
// "application/octet-stream". A plain-http package URL is refused before anything is sent,
// unless the updater allows insecure transport.
// `on_bytes` is given each chunk of the package once it is kept, before `callbacks.on_chunk`.
Result<std::string> download_package(const AvailableUpdate& update, const DownloadCallbacks& callbacks,
    const std::function<void(std::string_view chunk)>& on_bytes = {});

}
