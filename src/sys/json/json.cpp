#include "sys/json/json.hpp"

#include "sys/json/outside_json.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillfrost_hub {

namespace {

Json scalar_value(simdjson::dom::element value)
{
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return Json(int64_t(value));
    case simdjson::dom::element_type::UINT64:
        return Json(uint64_t(value));
    case simdjson::dom::element_type::DOUBLE:
        return Json(double(value));
    case simdjson::dom::element_type::STRING:
        return Json(std::string(std::string_view(value)));
    case simdjson::dom::element_type::BOOL:
        return Json(bool(value));
    default:
        return Json(nullptr);
    }
}

Json empty_container(simdjson::dom::element value)
{
    return value.is_object() ? Json::object() : Json::array();
}

// Up to this many members, a repeated key is found by comparing it with each member copied
// before it.
constexpr size_t small_object_size = 16;

size_t small_object_place(const Json::object_t::Container& members, std::string_view key)
{
    for (size_t place = 0; place < members.size(); ++place) {
        if (members[place].first == key)
            return place;
    }
    return members.size();
}

// Sorts values by their upper 32 bits, keeping the order of values whose upper halves are equal:
// four passes of a byte each, linear in the number of values.
void sort_by_upper_half(std::vector<uint64_t>& values)
{
    std::vector<uint64_t> sorted(values.size());
    for (int shift = 32; shift < 64; shift += 8) {
        std::array<size_t, 257> starts {};
        for (auto value : values)
            ++starts[((value >> shift) & 0xFF) + 1];
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        for (auto value : values)
            sorted[starts[(value >> shift) & 0xFF]++] = value;
        values.swap(sorted);
    }
}

// Where each member of a large object goes in the copy, in the order written: a repeated key
// keeps its first place (and takes the last value). The ordered type's own lookup walks every
// member, and a hash table's lookups miss the cache on nearly every key of a large object, so
// the members are sorted instead: by a hash of their key, then, among those of one hash, by the
// key itself, which keeps the cost at n log n whatever keys a page chooses.
std::vector<uint32_t> member_places(simdjson::dom::object object)
{
    std::vector<std::string_view> keys;
    keys.reserve(object.size());
    // Each member as its key's hash (upper half) and its index (lower half).
    std::vector<uint64_t> members;
    members.reserve(object.size());
    for (auto [key, value] : object) {
        auto hash = static_cast<uint32_t>(std::hash<std::string_view>()(key));
        members.push_back(uint64_t(hash) << 32 | keys.size());
        keys.push_back(key);
    }
    sort_by_upper_half(members);
    auto index_of = [](uint64_t member) { return static_cast<uint32_t>(member); };
    auto hash_of = [](uint64_t member) { return static_cast<uint32_t>(member >> 32); };
    for (auto run = members.begin(); run != members.end();) {
        auto run_end = std::find_if(run, members.end(), [&](uint64_t member) { return hash_of(member) != hash_of(*run); });
        if (run_end - run > 1) {
            std::stable_sort(run, run_end, [&](uint64_t a, uint64_t b) { return keys[index_of(a)] < keys[index_of(b)]; });
        }
        run = run_end;
    }
    // Each member's first writing, then each member's place.
    std::vector<uint32_t> places(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        bool repeat = i > 0 && hash_of(members[i]) == hash_of(members[i - 1])
            && keys[index_of(members[i])] == keys[index_of(members[i - 1])];
        places[index_of(members[i])] = repeat ? places[index_of(members[i - 1])] : index_of(members[i]);
    }
    uint32_t next_place = 0;
    for (size_t index = 0; index < places.size(); ++index)
        places[index] = places[index] == index ? next_place++ : places[places[index]];
    return places;
}

// Copies a value of the parser's document into the ordered type with a stack of its own, so
// that the copy itself costs heap and never the call stack. Pointers to open containers stay
// valid: a container's parent does not grow while it is open.
class DocumentCopy {
public:
    explicit DocumentCopy(const JsonReadOptions& options)
        : m_options(options)
        , m_nesting_limit(std::min(options.nesting_limit, json_nesting_limit))
    {
    }

    // Fails when a container nests deeper than the limit; what was copied of it is dropped.
    Result<Json> copy(simdjson::dom::element root)
    {
        if (!root.is_object() && !root.is_array())
            return scalar_value(root);
        Json document = empty_container(root);
        open(root, document);
        while (!m_open.empty()) {
            auto& frame = m_open.back();
            if (frame.is_object ? frame.member == frame.members_end : frame.element == frame.elements_end) {
                m_open.pop_back();
                continue;
            }
            auto value = frame.is_object ? (*frame.member).value : *frame.element;
            bool is_container = value.is_object() || value.is_array();
            if (is_container && m_open.size() >= m_nesting_limit)
                return make_error(json_nesting_error);
            Json& slot = frame.is_object ? member_slot(frame) : element_slot(frame);
            if (is_container) {
                slot = empty_container(value);
                open(value, slot);
            } else {
                slot = scalar_value(value);
            }
        }
        return document;
    }

private:
    struct Frame {
        Json* target;
        bool is_object;
        simdjson::dom::object::iterator member;
        simdjson::dom::object::iterator members_end;
        simdjson::dom::array::iterator element;
        simdjson::dom::array::iterator elements_end;
        size_t member_index;
        // For a large object, the place in the copy of each member in turn (member_places).
        std::vector<uint32_t> places;
    };

    void open(simdjson::dom::element value, Json& target)
    {
        Frame frame { &target, value.is_object(), {}, {}, {}, {}, 0, {} };
        // Room for every member at once: an object of many keys is otherwise moved over and
        // over as it grows.
        if (frame.is_object) {
            auto object = simdjson::dom::object(value);
            frame.member = object.begin();
            frame.members_end = object.end();
            if (object.size() > small_object_size)
                frame.places = member_places(object);
            static_cast<Json::object_t::Container&>(target.get_ref<Json::object_t&>()).reserve(object.size());
        } else {
            auto array = simdjson::dom::array(value);
            frame.element = array.begin();
            frame.elements_end = array.end();
            target.get_ref<Json::array_t&>().reserve(array.size());
        }
        m_open.push_back(std::move(frame));
    }

    // A repeated key keeps its first place and takes the last value.
    Json& member_slot(Frame& frame)
    {
        auto key = frame.member.key();
        ++frame.member;
        if (m_open.size() == 1 && m_options.on_top_level_key)
            m_options.on_top_level_key(std::string(key));
        auto& members = static_cast<Json::object_t::Container&>(frame.target->get_ref<Json::object_t&>());
        size_t place = frame.places.empty() ? small_object_place(members, key) : frame.places[frame.member_index];
        ++frame.member_index;
        if (place == members.size())
            members.emplace_back(std::string(key), nullptr);
        return members[place].second;
    }

    Json& element_slot(Frame& frame)
    {
        ++frame.element;
        auto& elements = frame.target->get_ref<Json::array_t&>();
        elements.emplace_back();
        return elements.back();
    }

    const JsonReadOptions& m_options;
    size_t m_nesting_limit;
    std::vector<Frame> m_open;
};

}

Result<Json> read_json(std::string_view text, const JsonReadOptions& options)
{
    // The parser refuses a text nested too deep before anything of it is copied.
    auto document = read_outside_json(text, std::min(options.nesting_limit, json_nesting_limit));
    if (!document)
        return document.error();
    return DocumentCopy(options).copy(document->root());
}

Result<JsonMembers> read_json_members(std::string_view text, const std::vector<std::string_view>& keys)
{
    // The parser walks the text with a stack of its own, whatever the depth, and the members not
    // named are never copied; each named one is held to the limit on its own as it is copied.
    auto document = read_outside_json(text, std::nullopt);
    if (!document)
        return document.error();
    if (!document->root().is_object())
        return make_error("not a JSON object");
    std::vector<std::optional<simdjson::dom::element>> found(keys.size());
    for (auto [key, value] : simdjson::dom::object(document->root())) {
        if (auto named = std::find(keys.begin(), keys.end(), key); named != keys.end())
            found[static_cast<size_t>(named - keys.begin())] = value;
    }
    JsonMembers members { Json::object(), {} };
    for (size_t at = 0; at < keys.size(); ++at) {
        if (!found[at])
            continue;
        auto value = DocumentCopy({}).copy(*found[at]);
        if (value)
            members.read[std::string(keys[at])] = std::move(*value);
        else
            members.too_deep.emplace_back(keys[at]);
    }
    return members;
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

std::string minify_json(std::string_view checked_text)
{
    std::string minified(checked_text.size(), '\0');
    size_t length = 0;
    // It fails only on text that is not JSON, which is then passed on as it came.
    if (simdjson::minify(checked_text.data(), checked_text.size(), minified.data(), length) != simdjson::SUCCESS)
        return std::string(checked_text);
    minified.resize(length);
    return minified;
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
