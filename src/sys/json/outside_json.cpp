#include "sys/json/outside_json.hpp"

#include "sys/json/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

namespace quillfrost_hub {

namespace {

std::string_view trim_json_space(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) + 1 - first);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool fits_64_bits(std::string_view integer)
{
    auto const* first = integer.data();
    auto const* last = integer.data() + integer.size();
    if (integer.starts_with('-')) {
        int64_t value = 0;
        return std::from_chars(first, last, value).ec != std::errc::result_out_of_range;
    }
    uint64_t value = 0;
    return std::from_chars(first, last, value).ec != std::errc::result_out_of_range;
}

// The parser refuses an integer that does not fit in 64 bits, though JSON sets no such limit and
// a double holds it as every other reader of the text would. A copy of the text in which each
// such integer is given a fraction (".0") reads as the text means; none: it has no such integer.
std::optional<std::string> long_integers_as_fractions(std::string_view text)
{
    std::string widened;
    size_t copied = 0;
    bool in_string = false;
    for (size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (in_string) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        if (c != '-' && !is_digit(c))
            continue;
        size_t end = at + (c == '-' ? 1 : 0);
        while (end < text.size() && is_digit(text[end]))
            ++end;
        bool integer = end == text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
        if (integer && !fits_64_bits(text.substr(at, end - at))) {
            widened.append(text.substr(copied, end - copied));
            widened += ".0";
            copied = end;
        }
        // The rest of the number: its fraction and exponent hold no number of their own.
        at = end;
        while (at < text.size() && (is_digit(text[at]) || std::string_view(".eE+-").find(text[at]) != std::string_view::npos))
            ++at;
        --at;
    }
    if (copied == 0)
        return std::nullopt;
    widened.append(text.substr(copied));
    return widened;
}

Result<simdjson::dom::element> parse(simdjson::dom::parser& parser, std::string_view text, size_t max_depth, bool padded)
{
    if (auto error = parser.allocate(std::max<size_t>(text.size(), 1), std::max<size_t>(max_depth, 1)))
        return make_error(simdjson::error_message(error));
    simdjson::dom::element root;
    auto error = parser.parse(text.data(), text.size(), !padded).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        // Values live in the parser's own buffers, so the copy is not needed once read.
        if (auto widened = long_integers_as_fractions(text))
            error = parser.parse(widened->data(), widened->size(), true).get(root);
    }
    if (error == simdjson::DEPTH_ERROR)
        return make_error(json_nesting_error);
    if (error)
        return make_error(simdjson::error_message(error));
    return root;
}

Result<OutsideJson> read(std::string_view text, std::optional<size_t> nesting_limit, bool padded)
{
    // Editors on some systems start a UTF-8 file with a byte-order mark; the parser does not
    // step over it.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Each level of nesting takes at least two bytes of text, so without a limit the depth the
    // parser makes room for grows with the text and nothing deeper can be written.
    size_t max_depth = nesting_limit.value_or(text.size() / 2 + 1);
    auto parser = std::make_unique<simdjson::dom::parser>();
    auto root = parse(*parser, text, max_depth, padded);
    if (!root)
        return root.error();
    return OutsideJson(std::move(parser), *root, trim_json_space(text));
}

}

OutsideJson::OutsideJson(std::unique_ptr<simdjson::dom::parser> parser, simdjson::dom::element root, std::string_view text)
    : m_parser(std::move(parser))
    , m_root(root)
    , m_text(text)
{
}

Result<OutsideJson> read_outside_json(std::string_view text, std::optional<size_t> nesting_limit)
{
    return read(text, nesting_limit, false);
}

Result<OutsideJson> read_outside_json(const std::string& text, std::optional<size_t> nesting_limit)
{
    return read(text, nesting_limit, text.capacity() - text.size() >= json_padding);
}

}
