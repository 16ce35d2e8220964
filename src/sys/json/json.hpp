#pragma once

#include "sys/result.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillfrost_hub {

// Keeps keys in insertion order, so every record is written in the order it declares.
using Json = nlohmann::ordered_json;

// How deep outside JSON (a feed, a page's message, the runner's arguments and config) may nest.
// No document the hub reads comes close, and the ordered type copies, compares and writes a
// value by recursion: a value read from outside never nests deeper than this, so none of that
// can run out of a thread's stack.
inline constexpr size_t json_nesting_limit = 128;

inline constexpr const char* json_nesting_error = "recursion limit exceeded";

// How outside JSON is read into the ordered type.
struct JsonReadOptions {
    // Containers nested deeper than this refuse the text (json_nesting_error); never more than
    // json_nesting_limit.
    size_t nesting_limit { json_nesting_limit };
    // Called with each key of the top-level object, in the order written, repeats included.
    std::function<void(const std::string&)> on_top_level_key;
};

// Reads outside JSON (checked whole, as read_outside_json does) into the ordered type, keys in
// the order written. A repeated key keeps its first place and its last value. Fails with the
// parser's description of the fault.
Result<Json> read_json(std::string_view text, const JsonReadOptions& options = {});

// The members read_json_members was asked for.
struct JsonMembers {
    Json read; // an object of those present, in the order asked
    std::vector<std::string> too_deep; // the keys of those nested deeper than the limit, left out
};

// Reads the named members of an outside JSON object (checked whole, as read_json checks a text),
// each as read_json reads a text, so that one nested too deep is refused alone and the others
// are still read. A repeated key gives its last value; members not named are checked and never
// copied, however deep. Fails when the text is not JSON or not an object.
Result<JsonMembers> read_json_members(std::string_view text, const std::vector<std::string_view>& keys);

// A value that stands for JSON text already checked to be one JSON value (read_outside_json):
// to_compact_json writes the text in its place as it is, so a document received from outside
// is passed on as it was written, without being built and written again.
Json verbatim_json(std::string_view checked_text);

// The same JSON text without white space between its tokens: strings and numbers as written.
// Only for text that read_json or read_outside_json accepted.
std::string minify_json(std::string_view checked_text);

// Compact JSON text; bytes that are not UTF-8 are replaced by U+FFFD rather than failing.
std::string to_compact_json(const Json& value);

// The shortest decimal text that reads back as the same double, always with a fractional
// part ("0.0", "1.0", "0.5") and very small fractions in exponent form ("2.5e-5").
// Non-finite values have no JSON number form and are written as "null".
std::string format_double(double value);

}
