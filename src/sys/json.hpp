#pragma once

#include "sys/result.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quillfrost_hub {

// Keeps keys in insertion order, so every record is written in the order it declares.
using Json = nlohmann::ordered_json;

// How outside JSON (a feed, a page's message) is read.
struct JsonReadOptions {
    // Containers nested deeper than this refuse the text; none: no limit.
    std::optional<size_t> nesting_limit;
    // Called with each key of the top-level object, in the order written, repeats included.
    std::function<void(const std::string&)> on_top_level_key;
};

inline constexpr const char* json_nesting_error = "recursion limit exceeded";

// Reads outside JSON (checked whole, as read_outside_json does) into the ordered type, keys in
// the order written. A repeated key keeps its first place and its last value. Fails with the
// parser's description of the fault.
Result<Json> read_json(std::string_view text, const JsonReadOptions& options = {});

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
