#include "sys/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillfrost_hub {

namespace {

// The ordered type's [] looks a key up; these take a position.
const Json::object_t::value_type& member_at(const Json::object_t& members, size_t index)
{
    return static_cast<const Json::object_t::Container&>(members)[index];
}

Json::object_t::value_type& member_at(Json::object_t& members, size_t index) { return static_cast<Json::object_t::Container&>(members)[index]; }

// Finds an object's member by its key through the member's index, so that the index holds no
// copy of the keys.
struct MemberHash {
    using is_transparent = void;
    const Json::object_t* members;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view> {}(key); }
    size_t operator()(size_t index) const { return (*this)(std::string_view(member_at(*members, index).first)); }
};

struct MemberEqual {
    using is_transparent = void;
    const Json::object_t* members;
    std::string_view key(size_t index) const { return member_at(*members, index).first; }
    bool operator()(size_t first, size_t second) const { return key(first) == key(second); }
    bool operator()(std::string_view first, size_t second) const { return first == key(second); }
    bool operator()(size_t first, std::string_view second) const { return key(first) == second; }
};

using MemberIndex = std::unordered_set<size_t, MemberHash, MemberEqual>;

// Builds the document from the reader's events. Pointers to open containers stay valid: a
// container's parent does not grow while it is open, and members live on the heap.
class LinearReader {
public:
    LinearReader(Json& root, const JsonReadOptions& options)
        : m_root(root)
        , m_options(options)
    {
    }

    bool null() { return place(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return place(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return place(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const std::string&) { return place(Json(value)) != nullptr; }
    bool string(std::string& value) { return place(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))) != nullptr; }
    bool start_object(size_t) { return open(Json::object()); }
    bool start_array(size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name)
    {
        auto& frame = m_open.back();
        if (m_open.size() == 1 && m_options.on_top_level_key)
            m_options.on_top_level_key(name);
        auto& members = frame.value->get_ref<Json::object_t&>();
        auto found = frame.index.find(std::string_view(name));
        if (found != frame.index.end()) {
            frame.slot = *found;
            return true;
        }
        members.Container::emplace_back(std::move(name), nullptr);
        frame.slot = members.size() - 1;
        frame.index.insert(frame.slot);
        return true;
    }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        m_error = error.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    struct Frame {
        Json* value;
        size_t slot { 0 }; // the member the next value fills, in an object
        MemberIndex index;
    };

    Json* place(Json value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        auto& frame = m_open.back();
        if (frame.value->is_array()) {
            auto& elements = frame.value->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        auto& member = member_at(frame.value->get_ref<Json::object_t&>(), frame.slot).second;
        member = std::move(value);
        return &member;
    }

    bool open(Json container)
    {
        if (m_options.nesting_limit && m_open.size() >= *m_options.nesting_limit) {
            m_error = json_nesting_error;
            return false;
        }
        auto* value = place(std::move(container));
        const Json::object_t* members = value->is_object() ? &value->get_ref<const Json::object_t&>() : nullptr;
        m_open.push_back({ value, 0, MemberIndex(0, MemberHash { members }, MemberEqual { members }) });
        return true;
    }

    bool close()
    {
        m_open.pop_back();
        return true;
    }

    Json& m_root;
    const JsonReadOptions& m_options;
    std::vector<Frame> m_open;
    std::string m_error;
};

}

Result<Json> read_json(std::string_view text, const JsonReadOptions& options)
{
    Json document;
    LinearReader reader(document, options);
    bool read = false;
    try {
        read = Json::sax_parse(text.begin(), text.end(), &reader);
    } catch (const std::exception& error) {
        return make_error(error.what());
    }
    if (!read)
        return make_error(reader.error().empty() ? "the text is not JSON" : reader.error());
    return document;
}

std::string to_compact_json(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string format_double(double value)
{
    if (!std::isfinite(value))
        return "null";
    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form, e.g. "2.5e-05".
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)error;
    std::string scientific(buffer, end);
    std::string sign;
    if (scientific.front() == '-') {
        sign = "-";
        scientific.erase(0, 1);
    }
    auto e_at = scientific.find('e');
    int exponent = std::atoi(scientific.c_str() + e_at + 1);
    std::string digits;
    for (size_t i = 0; i < e_at; ++i)
        if (scientific[i] != '.')
            digits += scientific[i];

    auto digits_with_point = [&](size_t integer_digits) {
        std::string text = digits.substr(0, integer_digits);
        text += '.';
        text += digits.size() > integer_digits ? digits.substr(integer_digits) : "0";
        return text;
    };

    if (exponent >= 0 && exponent < 16) {
        auto integer_digits = static_cast<size_t>(exponent) + 1;
        if (digits.size() < integer_digits)
            digits.append(integer_digits - digits.size(), '0');
        return sign + digits_with_point(integer_digits);
    }
    if (exponent < 0 && exponent >= -4)
        return sign + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    return sign + digits_with_point(1) + "e" + std::to_string(exponent);
}

}
