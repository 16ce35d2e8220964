#include "updater/package_download.hpp"

#include "updater/http_errors.hpp"

#include "sys/http/download_buffer.hpp"
#include "sys/http/url.hpp"

namespace quillfrost_hub::updater {

namespace {

// The package request carries the updater's headers, the page's token among them, so it is
// only ever sent over https unless insecure transport is allowed. The feed may name any
// package: the offer is news to the page whatever its address, and only fetching it sends the token.
Result<void> check_package_url(const HubUpdater& hub_updater, const std::string& url)
{
    if (hub_updater.insecure_transport || url_scheme(url) == "https")
        return {};
    return make_error(insecure_package_url_error);
}

}

Result<std::string> download_package(const AvailableUpdate& update, const DownloadCallbacks& callbacks,
    const std::function<void(std::string_view chunk)>& on_bytes)
{
    auto const& hub_updater = update.hub_updater;
    auto secure = check_package_url(hub_updater, update.download_url);
    if (!secure)
        return secure.error();
    auto client = updater_http_client(hub_updater);
    if (!client)
        return client.error();

    DownloadBuffer package(hub_updater.package_size_limit);
    // Set when the package itself, not the connection, ended the download: the page is told why.
    std::optional<std::string> refusal;
    std::optional<uint64_t> content_length;
    bool successful_status = false;
    HttpStreamHandlers handlers;
    AppendRefusals const refusals {
        "the update package is larger than " + size_text(package.ceiling()) + ", the most the hub accepts",
        "not enough memory for the update package",
    };
    handlers.on_head = [&](const HttpResponseHead& head) -> Result<void> {
        successful_status = is_success_status(head.status);
        content_length = head.content_length;
        if (!successful_status)
            return {};
        // Refused as announced: waiting for the bytes past the limit would only let a server
        // that then stalls or trickles hold the update for as long as it likes.
        if (content_length && *content_length > package.ceiling()) {
            refusal = refusals.past_ceiling;
            return make_error(*refusal);
        }
        if (content_length)
            package.reserve_announced(*content_length);
        if (callbacks.on_start)
            callbacks.on_start(content_length);
        return {};
    };
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
        // The body of an error answer is not the package, and the status says all there is.
        if (!successful_status)
            return make_error("not read");
        auto kept = append_result(package.append(chunk), refusals);
        if (!kept) {
            refusal = kept.message();
            return kept;
        }
        if (on_bytes)
            on_bytes(chunk);
        if (callbacks.on_chunk)
            callbacks.on_chunk(chunk.size(), content_length);
        return {};
    };
    auto exchange = client->get(update.download_url, request_headers(hub_updater, "application/octet-stream"), handlers);
    if (!exchange.head)
        return make_error(request_error(exchange));
    if (!successful_status)
        return make_error("`Download request failed with status: " + status_with_reason(exchange.head->status) + "`");
    if (refusal)
        return make_error(body_error(exchange) + ": " + *refusal);
    if (exchange.failure)
        return make_error(body_error(exchange));
    if (callbacks.on_finish)
        callbacks.on_finish();
    return package.take();
}

}
