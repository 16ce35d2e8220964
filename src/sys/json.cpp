#include "sys/json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillfrost_hub {

namespace {

// The ordered type's [] looks a key up; these take a position.
const Json::object_t::value_type& member_at(const Json::object_t& members, size_t index)
{
    return static_cast<const Json::object_t::Container&>(members)[index];
}

Json::object_t::value_type& member_at(Json::object_t& members, size_t index)
{
    return static_cast<Json::object_t::Container&>(members)[index];
}

// Finds an object's members by key. Small objects are searched in place; from a few members on,
// an open-addressing table of member positions (no copy of the keys) takes over.
class MemberIndex {
public:
    // The position of the member with this key, if there is one.
    std::optional<size_t> find(const Json::object_t& members, std::string_view key) const
    {
        if (m_slots.empty()) {
            for (size_t index = 0; index < members.size(); ++index) {
                if (member_at(members, index).first == key)
                    return index;
            }
            return std::nullopt;
        }
        // The hash kept in each slot spares a visit to the member for every key that differs.
        auto key_hash = hash(key);
        for (size_t slot = key_hash & mask();; slot = (slot + 1) & mask()) {
            auto const& entry = m_slots[slot];
            if (entry.position == 0)
                return std::nullopt;
            if (entry.hash == key_hash && member_at(members, entry.position - 1).first == key)
                return entry.position - 1;
        }
    }

    // Records the member just appended at the end.
    void added(const Json::object_t& members)
    {
        if (members.size() < linear_limit)
            return;
        if (m_slots.empty()) {
            m_slots.resize(64);
            for (size_t index = 0; index < members.size(); ++index)
                insert({ hash(member_at(members, index).first), index + 1 });
            return;
        }
        if (members.size() * 2 > m_slots.size()) {
            std::vector<Slot> former(m_slots.size() * 2);
            former.swap(m_slots);
            for (auto const& entry : former) {
                if (entry.position != 0)
                    insert(entry);
            }
        }
        insert({ hash(member_at(members, members.size() - 1).first), members.size() });
    }

private:
    struct Slot {
        size_t hash { 0 };
        size_t position { 0 }; // member position + 1; 0 is empty
    };

    static constexpr size_t linear_limit = 16;
    static size_t hash(std::string_view key) { return std::hash<std::string_view> {}(key); }
    size_t mask() const { return m_slots.size() - 1; }

    void insert(const Slot& entry)
    {
        size_t slot = entry.hash & mask();
        while (m_slots[slot].position != 0)
            slot = (slot + 1) & mask();
        m_slots[slot] = entry;
    }

    std::vector<Slot> m_slots;
};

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
        if (auto found = frame.index.find(members, name)) {
            frame.slot = *found;
            return true;
        }
        members.Container::emplace_back(std::move(name), nullptr);
        frame.slot = members.size() - 1;
        frame.index.added(members);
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
        m_open.push_back({ place(std::move(container)), 0, {} });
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

namespace {

// The hub reads JSON only from text, which never gives a binary value, so a binary value of this
// subtype can only be a verbatim text.
constexpr Json::binary_t::subtype_type verbatim_subtype = 0x51f7;

bool is_verbatim(const Json& value)
{
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == verbatim_subtype;
}

std::string compact(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool holds_verbatim(const Json& value)
{
    if (is_verbatim(value))
        return true;
    if (!value.is_structured())
        return false;
    for (auto const& element : value) {
        if (holds_verbatim(element))
            return true;
    }
    return false;
}

void write_compact(const Json& value, std::string& out)
{
    if (is_verbatim(value)) {
        auto const& bytes = value.get_binary();
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else if (value.is_object()) {
        out += '{';
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (member != value.begin())
                out += ',';
            out += compact(Json(member.key()));
            out += ':';
            write_compact(member.value(), out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (auto element = value.begin(); element != value.end(); ++element) {
            if (element != value.begin())
                out += ',';
            write_compact(*element, out);
        }
        out += ']';
    } else {
        out += compact(value);
    }
}

}

Json verbatim_json(std::string_view checked_text)
{
    return Json::binary(Json::binary_t::container_type(checked_text.begin(), checked_text.end()), verbatim_subtype);
}

std::string to_compact_json(const Json& value)
{
    // The library writes everything else in one go; only a value holding a verbatim text is
    // written piece by piece.
    if (!holds_verbatim(value))
        return compact(value);
    std::string out;
    write_compact(value, out);
    return out;
}

std::string format_double(double value)
{
    if (!std::isfinite(value))
        return "null";
    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // The library's own writer gives the shortest digits that read back as the same double
    // ("2.5e-05", "0.001", "100.0"), whatever the locale; std::to_chars for doubles needs
    // macOS 13.3. Those digits and their decimal exponent are laid out again below.
    auto text = compact(Json(value));
    std::string sign;
    if (text.front() == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    auto e_at = text.find('e');
    auto mantissa = text.substr(0, e_at);
    auto point = mantissa.find('.');
    int exponent = static_cast<int>(point == std::string::npos ? mantissa.size() : point) - 1;
    if (e_at != std::string::npos)
        exponent += std::atoi(text.c_str() + e_at + 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    // "0.001" leads with zeros, "100.0" ends with them: neither is a significant digit.
    auto first = digits.find_first_not_of('0');
    exponent -= static_cast<int>(first);
    digits = digits.substr(first, digits.find_last_not_of('0') + 1 - first);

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
