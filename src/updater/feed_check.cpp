/*
 * Asks the updater's endpoints in turn for a release document and decides whether the one found is
 * an offer for the running hub. check_for_update builds the client, headers and placeholders once,
 * then lets ask_endpoint sort each answer into release, no update, skipped or error; the first
 * answer that is not a skip ends the loop. `last_error` is shared across the endpoints and counts
 * only if no release turns up. Version comparison and package choice come after the loop.
 */
#include "updater/feed_check.hpp"

#include "updater/feed_url.hpp"
#include "updater/http_errors.hpp"

#include "sys/http/download_buffer.hpp"
#include "sys/json/outside_json.hpp"

namespace quillfrost_hub::updater {

namespace {

// A release document is a few kilobytes; a feed that sends more than this is not one.
constexpr size_t feed_body_limit = 16 << 20;

// The feed's body is read where its buffer holds it.
static_assert(download_buffer_spare_room >= json_padding);

// `release` holds a value only when `kind` is Release.
struct FeedAnswer {
    enum class Kind { Release, NoUpdate, Skipped } kind;
    std::optional<ReleaseDocument> release;
};

// One endpoint's answer. An error here ends the whole check at once; a request that got no
// answer, stalled, or brought a document that is not a release is kept in `last_error` and the
// next endpoint asked.
Result<FeedAnswer> ask_endpoint(
    HttpClient& client, const std::string& url, const std::vector<HttpHeader>& headers, std::optional<std::string>& last_error)
{
    DownloadBuffer body(feed_body_limit);
    bool successful_status = false;
    bool too_large = false;
    HttpStreamHandlers handlers;
    handlers.on_head = [&](const HttpResponseHead& head) -> Result<void> {
        successful_status = is_success_status(head.status);
        return {};
    };
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
        // The status alone decides what happens after a refusal: its body is not read.
        if (!successful_status)
            return make_error("not read");
        auto appended = body.append(chunk);
        // Noted apart from the returned error, because an oversized feed is reported differently
        // from a lack of memory.
        too_large = appended == Appended::PastCeiling;
        return append_result(appended, { "too large", "not enough memory for the feed" });
    };
    auto exchange = client.get(url, headers, handlers);
    if (!exchange.head) {
        last_error = request_error(exchange);
        return FeedAnswer { FeedAnswer::Kind::Skipped, std::nullopt };
    }
    auto status = exchange.head->status;
    // Judged before the transfer's own failure, since on_chunk fails on purpose for a refused
    // answer. `last_error` stays as it was: a refusal neither adds a reason nor wipes out an
    // earlier endpoint's.
    if (!is_success_status(status))
        return FeedAnswer { FeedAnswer::Kind::Skipped, std::nullopt };
    // 204 also counts as a success status and brings no document, so it has to be settled before
    // the body is parsed.
    if (status == 204)
        return FeedAnswer { FeedAnswer::Kind::NoUpdate, std::nullopt };
    if (too_large)
        return make_error(decoding_error(exchange.url));
    // Tested ahead of `failure`, so a stall moves on to the next endpoint even when both are set;
    // any other broken body ends the check.
    if (exchange.stalled) {
        last_error = body_error(exchange);
        return FeedAnswer { FeedAnswer::Kind::Skipped, std::nullopt };
    }
    if (exchange.failure)
        return make_error(body_error(exchange));
    auto feed = parse_feed_json(body.take());
    // Text that is not JSON ends the check, while JSON that is not a release only skips this
    // endpoint.
    if (!feed)
        return make_error(decoding_error(exchange.url));
    auto release = read_release_document(std::move(*feed));
    if (!release) {
        last_error = release.message();
        return FeedAnswer { FeedAnswer::Kind::Skipped, std::nullopt };
    }
    return FeedAnswer { FeedAnswer::Kind::Release, std::move(*release) };
}

}

std::vector<std::string> platform_keys(const HubUpdater& hub_updater)
{
    return { hub_updater.target + "-" + hub_updater.arch + "-" + hub_updater.installer_kind,
        hub_updater.target + "-" + hub_updater.arch };
}

Result<std::optional<AvailableUpdate>> check_for_update(const HubUpdater& hub_updater, const FeedCheckOptions& options)
{
    auto client = updater_http_client(hub_updater);
    if (!client)
        return client.error();
    auto headers = request_headers(hub_updater, "application/json");
    FeedPlaceholders placeholders {
        .current_version = hub_updater.current_version.text(),
        .target = options.target.value_or(hub_updater.target),
        .arch = hub_updater.arch,
        .bundle_type = hub_updater.installer_kind,
    };

    std::optional<std::string> last_error;
    std::optional<ReleaseDocument> release;
    for (auto const& endpoint : hub_updater.endpoints) {
        auto url = build_feed_url(endpoint, placeholders);
        // A template that does not yield a valid URL ends the check, even with endpoints left to
        // ask.
        if (!url)
            return url.error();
        auto answer = ask_endpoint(*client, *url, headers, last_error);
        if (!answer)
            return answer.error();
        if (answer->kind == FeedAnswer::Kind::NoUpdate)
            return std::optional<AvailableUpdate>();
        if (answer->kind == FeedAnswer::Kind::Release) {
            release = std::move(answer->release);
            // Without this, a failure at an earlier endpoint would turn the release just found
            // into an error below.
            last_error.reset();
            break;
        }
    }
    if (last_error)
        return make_error(*last_error);
    // Reached when there are no endpoints, or when each of them answered with a refusing status.
    if (!release)
        return make_error(release_not_found_error);

    int order = compare_semver(release->version, hub_updater.current_version);
    // With 1.2.0 running, an offered 1.1.0 gives a negative order and counts only if downgrades
    // are allowed; an offered 1.2.0 gives 0 and never counts.
    bool is_update = options.allow_downgrades ? order != 0 : order > 0;
    if (!is_update)
        return std::optional<AvailableUpdate>();

    auto keys = options.target ? std::vector<std::string> { *options.target } : platform_keys(hub_updater);
    // Chosen only now, so a missing package is an error only for a release that counts as an
    // update.
    auto package = choose_package(*release, keys, options.target.has_value());
    if (!package)
        return package.error();
    return std::optional<AvailableUpdate>(AvailableUpdate {
        .current_version = hub_updater.current_version.text(),
        .version = release->version.text(),
        .notes = release->notes,
        .pub_date = release->pub_date,
        .platform_key = package->platform_key,
        .download_url = package->url,
        .signature = package->signature,
        .raw_json = std::move(release->raw),
        .hub_updater = hub_updater,
    });
}

}
