// Times the hub's reading of outside JSON of many small keys, in rounds that alternate with a
// peer: the JSON library's own parser reading the same text into its document and nothing
// more, the floor under any reader that checks the whole text.
//   - An update feed of the largest size the feed check accepts (16 MiB), in two shapes: an
//     ignored top-level object, and a "platforms" object of many entries (each read and its URL
//     parsed). The hub's reading is the feed check's own: the body, with the room past its end
//     that a download buffer leaves (made before the round, untimed), is checked whole, its keys
//     walked for repeats, and the release document takes its fields.
//   - A page's posted message of 1 MiB (an "args" object of many keys), read as the window's
//     main thread reads it: checked whole and copied into the ordered type the commands read.
// The minifying of the feed for the page's answer, done later and only when the page asks, is
// timed once. For comparison, the ordered JSON type's own reader, whose insert searches
// linearly, on a smaller feed.
//
//   quillfrost-bench-parse-feed [ROUNDS] [MIB] [ORDERED-KEYS]
//
// Prints every round (after an untimed first one, which pays for the process's first touch of
// its memory and is printed too), then for each shape the hub's median seconds against its goal
// and the median ratio to the peer with its lowest and highest round.

#include "sys/http/download_buffer.hpp"
#include "sys/json/json.hpp"
#include "updater/release_document.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <simdjson.h>
#include <string>
#include <vector>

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

double seconds_of(const std::function<bool()>& work, bool& succeeded)
{
    auto start = std::chrono::steady_clock::now();
    succeeded = work() && succeeded;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Shape {
    const char* name;
    const std::string& text;
    size_t keys;
    double goal_seconds;
    std::function<bool()> hub;
    // Done before each of the hub's rounds, untimed.
    std::function<void()> prepare = [] {};
};

// The library's parser alone, as fresh as the hub's: a new parser each time.
bool library_parse(const std::string& text)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    return !parser.parse(text).get(root);
}

bool measure(const Shape& shape, size_t rounds)
{
    std::printf("%s: %.2f MiB, %zu keys\n", shape.name, double(shape.text.size()) / (1 << 20), shape.keys);
    bool succeeded = true;
    auto peer = [&] { return library_parse(shape.text); };
    std::vector<double> hub_seconds;
    std::vector<double> ratios;
    for (size_t round = 0; round <= rounds; ++round) {
        // The hub and the peer take turns going first, so that neither always meets the memory
        // the other has just given back.
        double hub = 0;
        double library = 0;
        shape.prepare();
        if (round % 2) {
            library = seconds_of(peer, succeeded);
            hub = seconds_of(shape.hub, succeeded);
        } else {
            hub = seconds_of(shape.hub, succeeded);
            library = seconds_of(peer, succeeded);
        }
        std::printf("  round %zu%s: hub %.4f s, library %.4f s, ratio %.3f\n", round, round ? "" : " (untimed)", hub, library,
            hub / library);
        if (round) {
            hub_seconds.push_back(hub);
            ratios.push_back(hub / library);
        }
    }
    double hub = median(hub_seconds);
    std::printf("  median: hub %.4f s (goal <= %.3f s: %s), ratio to the library %.3f (%.3f..%.3f)%s\n", hub, shape.goal_seconds,
        hub <= shape.goal_seconds ? "met" : "missed", median(ratios), *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), succeeded ? "" : "  (not read)");
    return succeeded;
}

// The feed's text as the feed check has it: a download buffer leaves room past its end.
std::string downloaded(const std::string& text)
{
    std::string body;
    body.reserve(text.size() + download_buffer_spare_room);
    body = text;
    return body;
}

Shape feed_shape(const char* name, const std::string& text, size_t keys, double goal_seconds, std::string& body)
{
    return { name, text, keys, goal_seconds,
        [&body] {
            auto feed = updater::parse_feed_json(std::move(body));
            return feed && updater::read_release_document(std::move(*feed));
        },
        [&body, &text] { body = downloaded(text); } };
}

}

int main(int argc, char** argv)
{
    size_t rounds = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5;
    size_t mebibytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 16;
    size_t ordered_keys = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20000;
    size_t ignored_keys = 0;
    size_t platform_keys = 0;
    size_t message_keys = 0;
    auto ignored = ignored_object_feed(mebibytes << 20, ignored_keys);
    auto platforms = platforms_feed(mebibytes << 20, platform_keys);
    auto message = page_message(1 << 20, message_keys);

    std::string body;
    bool succeeded = measure(feed_shape("feed, ignored object", ignored, ignored_keys, 0.093, body), rounds);
    succeeded = measure(feed_shape("feed, platforms", platforms, platform_keys, 0.62, body), rounds) && succeeded;
    succeeded = measure({ "page message", message, message_keys, 0.010,
                            [&] {
                                auto read = read_json_members(message, { "secret", "command", "args" });
                                return read && read->read.contains("args");
                            } },
                    rounds)
        && succeeded;

    for (auto const* text : { &ignored, &platforms }) {
        auto start = std::chrono::steady_clock::now();
        auto line = minify_json(*text);
        std::printf("minified for the page: %.2f MiB in %.4f s\n", double(line.size()) / (1 << 20),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }

    std::string small = R"({"ignored":{)";
    for (size_t i = 0; i < ordered_keys; ++i)
        small += (i ? ",\"" : "\"") + key_name(i) + "\":0";
    small += "}}";
    auto start = std::chrono::steady_clock::now();
    auto parsed = Json::parse(small);
    std::printf("the ordered type's own reader, %zu keys: %.3f s\n", ordered_keys,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return succeeded && parsed.is_object() ? 0 : 1;
}
