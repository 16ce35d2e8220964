// Times the hub's reading of an update feed of many small keys, the largest the feed check
// accepts (16 MiB), in two shapes: an ignored top-level object, and a "platforms" object of
// many entries (each read and its URL parsed). The hub's reading is the feed check's own: the
// parser checks the whole text and builds its document, and the release document takes only
// its fields from it; the minifying for the page's answer is timed on a line of its own. Then a page's posted message of 1 MiB
// (an "args" object of many keys), read as the window's main thread reads it. For comparison,
// the library's reader into its tree-backed type on the same feed, and the ordered JSON type,
// whose insert searches linearly, on a smaller one.
//
//   quillfrost-bench-parse-feed [MIB] [ORDERED-KEYS]
//
// Prints one line per shape: its size, its key count, the seconds the reading took and the
// processor seconds this process spent on it (the figure to trust on a busy machine).

#include "sys/json.hpp"
#include "updater/release_document.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace quillfrost_hub;

namespace {

std::string key_name(size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "k%07zu", index);
    return name;
}

// {"version":"9.0.0","url":…,"signature":…,"ignored":{"k0000000":0,…}} of about `bytes`.
std::string ignored_object_feed(size_t bytes, size_t& keys)
{
    std::string text = R"({"version":"9.0.0","url":"https://h/p","signature":"s","ignored":{)";
    for (keys = 0; text.size() + 16 < bytes; ++keys)
        text += (keys ? ",\"" : "\"") + key_name(keys) + "\":0";
    return text + "}}";
}

// {"version":"9.0.0","platforms":{"k0000000":{"url":"https://h/p","signature":"s"},…}}.
std::string platforms_feed(size_t bytes, size_t& keys)
{
    std::string text = R"({"version":"9.0.0","platforms":{)";
    for (keys = 0; text.size() + 64 < bytes; ++keys)
        text += (keys ? ",\"" : "\"") + key_name(keys) + R"(":{"url":"https://h/p","signature":"s"})";
    return text + "}}";
}

// {"command":"plugin:updater|check","secret":"s","args":{"k0000000":0,…}} of about `bytes`.
std::string page_message(size_t bytes, size_t& keys)
{
    std::string text = R"({"command":"plugin:updater|check","secret":"s","args":{)";
    for (keys = 0; text.size() + 16 < bytes; ++keys)
        text += (keys ? ",\"" : "\"") + key_name(keys) + "\":0";
    return text + "}}";
}

struct Clocks {
    std::chrono::steady_clock::time_point wall { std::chrono::steady_clock::now() };
    std::clock_t processor { std::clock() };
};

// "1.234 s (cpu 0.456 s)" since `start`.
std::string seconds_since(const Clocks& start)
{
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start.wall).count();
    double processor = double(std::clock() - start.processor) / CLOCKS_PER_SEC;
    char text[64];
    std::snprintf(text, sizeof text, "%8.3f s (cpu %.3f s)", wall, processor);
    return text;
}

void time_hub_reading(const char* shape, const std::string& text, size_t keys)
{
    Clocks start;
    auto feed = updater::parse_feed_json(text);
    auto release = feed ? updater::read_release_document(std::move(*feed)) : Result<updater::ReleaseDocument>(feed.error());
    std::printf("%-26s %8.2f MiB %9zu keys %s%s\n", shape, double(text.size()) / (1 << 20), keys, seconds_since(start).c_str(),
        release ? "" : "  (not read as a release)");
    if (!release)
        return;
    // Later, and only when the page asks: the document on one line for its answer.
    Clocks minified;
    auto line = minify_json(release->raw);
    std::printf(
        "%-26s %8.2f MiB %9s      %s\n", "  then minified", double(line.size()) / (1 << 20), "", seconds_since(minified).c_str());
}

}

int main(int argc, char** argv)
{
    size_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16;
    size_t ordered_keys = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000;
    size_t keys = 0;
    auto ignored = ignored_object_feed(mebibytes << 20, keys);
    time_hub_reading("hub, ignored object", ignored, keys);
    {
        // The floor: the library's own reader into its tree-backed type, nothing kept in order.
        Clocks start;
        auto tree = nlohmann::json::parse(ignored);
        std::printf("%-26s %8.2f MiB %9zu keys %s\n", "tree type, ignored object", double(ignored.size()) / (1 << 20), keys,
            seconds_since(start).c_str());
    }
    auto platforms = platforms_feed(mebibytes << 20, keys);
    time_hub_reading("hub, platforms", platforms, keys);
    {
        auto message = page_message(1 << 20, keys);
        Clocks start;
        auto read = read_json(message);
        std::printf("%-26s %8.2f MiB %9zu keys %s%s\n", "hub, page message", double(message.size()) / (1 << 20), keys,
            seconds_since(start).c_str(), read && read->contains("args") ? "" : "  (not read)");
    }

    std::string small = R"({"ignored":{)";
    for (size_t i = 0; i < ordered_keys; ++i)
        small += (i ? ",\"" : "\"") + key_name(i) + "\":0";
    small += "}}";
    Clocks start;
    auto parsed = Json::parse(small);
    std::printf("%-26s %8.2f MiB %9zu keys %s\n", "ordered type, ignored", double(small.size()) / (1 << 20), ordered_keys,
        seconds_since(start).c_str());
    return parsed.is_object() ? 0 : 1;
}
