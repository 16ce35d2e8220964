#pragma once

#include "sys/json.hpp"
#include "sys/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillfrost_hub {

// Checks that outside text is exactly one JSON value, in one pass that builds nothing: strings
// of well-formed UTF-8 whose \u escapes pair their surrogates, no control character unescaped,
// the number grammar, nothing after the value. A leading UTF-8 byte-order mark is allowed.
// Containers nested deeper than `nesting_limit` refuse the text (json_nesting_error). Gives the
// value's own text, without the mark and the white space around it.
Result<std::string_view> check_json_text(std::string_view text, size_t nesting_limit);

// Walks a text that check_json_text accepted, one value at a time, so that a reader can build
// the few values it needs and step over the rest without building them. On any other text it
// stays within the text and ends, but what it reads is meaningless.
class JsonCursor {
public:
    enum class Kind { Object, Array, String, Number, True, False, Null, End };

    explicit JsonCursor(std::string_view checked_text);

    // The kind of the next value; nothing is consumed.
    Kind peek();
    // Steps over the next value, whatever it holds.
    void skip();
    // The next value, a string, with its escapes resolved.
    std::string read_string();
    // The next value, a number or a literal, as written.
    std::string_view read_token();
    // Steps into the next value, an object: its members follow through next_key.
    void enter_object();
    // The key of the object's next member, its value next; false once the object has ended.
    bool next_key(std::string& key);

private:
    char at(size_t position) const { return position < m_text.size() ? m_text[position] : '\0'; }
    void skip_space();
    void skip_string();

    std::string_view m_text;
    size_t m_position { 0 };
};

}
