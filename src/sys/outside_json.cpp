#include "sys/outside_json.hpp"

#include "sys/json.hpp"

#include <algorithm>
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
    if (auto error = parser->allocate(std::max<size_t>(text.size(), 1), std::max<size_t>(max_depth, 1)))
        return make_error(simdjson::error_message(error));
    simdjson::dom::element root;
    if (auto error = parser->parse(text.data(), text.size(), !padded).get(root)) {
        if (error == simdjson::DEPTH_ERROR)
            return make_error(json_nesting_error);
        return make_error(simdjson::error_message(error));
    }
    return OutsideJson(std::move(parser), root, trim_json_space(text));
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
