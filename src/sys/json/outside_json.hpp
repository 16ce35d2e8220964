#pragma once

#include "sys/result.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace quillfrost_hub {

// JSON that came from outside (an update feed, a page's message), checked whole before any of
// it is used: well-formed UTF-8, the grammar, every escape, every number within a double's
// range, also in the values nobody reads. Repeated keys are kept as written; each reader
// decides what a repeat means to it.
class OutsideJson {
public:
    OutsideJson(std::unique_ptr<simdjson::dom::parser> parser, simdjson::dom::element root, std::string_view text);

    simdjson::dom::element root() const { return m_root; }
    // The value's text as written, without a leading byte-order mark and the white space
    // around it; a view of the text that was read.
    std::string_view text() const { return m_text; }

private:
    // The document's values live in the parser's buffers.
    std::unique_ptr<simdjson::dom::parser> m_parser;
    simdjson::dom::element m_root;
    std::string_view m_text;
};

// Containers nested deeper than `nesting_limit` refuse the text (json_nesting_error); none: the
// text's own length bounds the depth. Fails with the parser's description of the fault.
Result<OutsideJson> read_outside_json(std::string_view text, std::optional<size_t> nesting_limit);

// The same, reading the text where it is when the string has room for the parser's padding
// past its end (json_padding), rather than copying it first.
Result<OutsideJson> read_outside_json(const std::string& text, std::optional<size_t> nesting_limit);

// The room past a text's end that spares the parser a copy of it.
inline constexpr size_t json_padding = simdjson::SIMDJSON_PADDING;

}
