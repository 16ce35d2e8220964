#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillfrost_hub {

// Keeps keys in insertion order, so every record is written in the order it declares.
using Json = nlohmann::ordered_json;

// Compact JSON text; bytes that are not UTF-8 are replaced by U+FFFD rather than failing.
std::string to_compact_json(const Json& value);

// The shortest decimal text that reads back as the same double, always with a fractional
// part ("0.0", "1.0", "0.5") and very small fractions in exponent form ("2.5e-5").
// Non-finite values have no JSON number form and are written as "null".
std::string format_double(double value);

}
