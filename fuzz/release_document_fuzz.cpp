// Update feed bodies: read as JSON, as a release document, and the package chosen from it.

#include "sys/json/json.hpp"
#include "updater/release_document.hpp"

using namespace quillfrost_hub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto feed = updater::parse_feed_json(body);
    if (!feed)
        return 0;
    (void)to_compact_json(verbatim_json(feed->text));
    auto document = updater::read_release_document(*feed);
    if (!document)
        return 0;
    (void)document->version.text();
    for (bool target_override : { false, true }) {
        auto chosen = updater::choose_package(*document, { "darwin-x86_64-app", "darwin-x86_64" }, target_override);
        if (chosen)
            (void)updater::parse_absolute_url(chosen->url);
    }
    return 0;
}
