#include "updater/release_document.hpp"

#include "sys/http/url.hpp"
#include "sys/json/json.hpp"
#include "sys/json/outside_json.hpp"
#include "sys/text/rfc3339.hpp"

namespace quillfrost_hub::updater {

namespace {

using Value = simdjson::dom::element;
using Type = simdjson::dom::element_type;

// Names a value as a typed reader's type error does.
std::string describe_value(Value value)
{
    switch (value.type()) {
    case Type::NULL_VALUE:
        return "null";
    case Type::BOOL:
        return bool(value) ? "boolean `true`" : "boolean `false`";
    case Type::STRING:
        return "string " + Json(std::string(std::string_view(value))).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Type::ARRAY:
        return "sequence";
    case Type::OBJECT:
        return "map";
    case Type::DOUBLE:
        return "floating point `" + Json(double(value)).dump() + "`";
    case Type::INT64:
        return "integer `" + std::to_string(int64_t(value)) + "`";
    case Type::UINT64:
        return "integer `" + std::to_string(uint64_t(value)) + "`";
    }
    return "value";
}

Error invalid_type(Value value, const char* expected)
{
    return make_error("invalid type: " + describe_value(value) + ", expected " + expected);
}

Error missing_field(const char* field)
{
    return make_error(std::string("missing field `") + field + "`");
}

// A text without a scheme is a relative reference, which has nothing to resolve against here; a
// scheme always ends in a colon.
bool is_relative_reference(const std::string& text)
{
    return text.find(':') == std::string::npos;
}

Error relative_url_error()
{
    return make_error("relative URL without a base");
}

// Whether the text is an absolute URL, with the URL parser's reason when it is not.
Result<void> check_absolute_url(const std::string& text)
{
    if (is_relative_reference(text))
        return relative_url_error();
    return check_url(text);
}

Error duplicate_field(std::string_view field)
{
    return make_error("duplicate field `" + std::string(field) + "`");
}

Result<std::string> read_string(Value value, const char* expected)
{
    if (!value.is_string())
        return invalid_type(value, expected);
    return std::string(std::string_view(value));
}

Result<std::optional<std::string>> read_optional_string(Value value, const char* expected)
{
    if (value.is_null())
        return std::optional<std::string>();
    auto text = read_string(value, expected);
    if (!text)
        return text.error();
    return std::optional<std::string>(std::move(*text));
}

Result<Semver> read_version(Value value)
{
    auto text = read_string(value, "a semver version string");
    if (!text)
        return text.error();
    // Tags are often written "v1.2.3"; any number of leading "v" characters is accepted.
    auto first = text->find_first_not_of('v');
    return parse_semver(first == std::string::npos ? std::string_view() : std::string_view(*text).substr(first));
}

Result<PlatformEntry> read_platform_entry(Value value)
{
    if (!value.is_object())
        return invalid_type(value, "struct PlatformEntry");
    std::optional<std::string> url;
    std::optional<std::string> signature;
    for (auto [key, member] : simdjson::dom::object(value)) {
        if (key == "url") {
            // Two package URLs leave it open which one is meant.
            if (url)
                return duplicate_field("url");
            auto text = read_string(member, "a URL string");
            if (!text)
                return text.error();
            // A feed may list hundreds of thousands of platforms and the hub takes one: each URL
            // is checked here, and only the one taken is normalised (choose_package).
            if (auto checked = check_absolute_url(*text); !checked)
                return checked.error();
            url = std::move(*text);
        } else if (key == "signature") {
            if (signature)
                return duplicate_field("signature");
            auto text = read_string(member, "a string");
            if (!text)
                return text.error();
            signature = std::move(*text);
        }
    }
    if (!url)
        return missing_field("url");
    if (!signature)
        return missing_field("signature");
    return PlatformEntry { std::move(*url), std::move(*signature) };
}

Result<std::vector<std::pair<std::string, PlatformEntry>>> read_platforms(Value value)
{
    if (!value.is_object())
        return invalid_type(value, "a map of platform entries");
    auto object = simdjson::dom::object(value);
    std::vector<std::pair<std::string, PlatformEntry>> entries;
    entries.reserve(object.size());
    for (auto [key, member] : object) {
        auto entry = read_platform_entry(member);
        if (!entry)
            return entry.error();
        entries.emplace_back(std::string(key), std::move(*entry));
    }
    return entries;
}

// The fields of the document, each a bit of the set of fields already read.
enum class Field : unsigned { Version = 1, Notes = 2, PubDate = 4, Platforms = 8, Url = 16, Signature = 32 };

// The key of each field, the name it goes by first: "name" is another spelling of "version".
constexpr struct {
    std::string_view key;
    Field field;
} field_keys[] = {
    { "version", Field::Version },
    { "name", Field::Version },
    { "notes", Field::Notes },
    { "pub_date", Field::PubDate },
    { "platforms", Field::Platforms },
    { "url", Field::Url },
    { "signature", Field::Signature },
};

// The field a top-level key fills.
std::optional<Field> field_of(std::string_view key)
{
    for (auto const& entry : field_keys) {
        if (entry.key == key)
            return entry.field;
    }
    return std::nullopt;
}

std::string_view field_name(Field field)
{
    for (auto const& entry : field_keys) {
        if (entry.field == field)
            return entry.key;
    }
    return "";
}

Result<void> read_field(ReleaseDocument& release, Field field, Value value)
{
    switch (field) {
    case Field::Version: {
        auto version = read_version(value);
        if (!version)
            return version.error();
        release.version = std::move(*version);
        break;
    }
    case Field::Notes: {
        auto notes = read_optional_string(value, "a string");
        if (!notes)
            return notes.error();
        release.notes = std::move(*notes);
        break;
    }
    case Field::PubDate: {
        auto date = read_optional_string(value, "an RFC 3339 date-time string");
        if (!date)
            return date.error();
        if (*date) {
            auto checked = check_rfc3339(**date);
            if (!checked)
                return make_error("invalid value for `pub_date`: " + checked.message());
        }
        release.pub_date = std::move(*date);
        break;
    }
    case Field::Platforms: {
        if (value.is_null())
            break;
        auto platforms = read_platforms(value);
        if (!platforms)
            return platforms.error();
        release.platforms = std::move(*platforms);
        break;
    }
    case Field::Url:
    case Field::Signature: {
        // Read (and checked) only in the flat form; with platforms they are ignored.
        auto text = read_optional_string(value, "a string");
        if (!text)
            return text.error();
        (field == Field::Url ? release.url : release.signature) = std::move(*text);
        break;
    }
    }
    return {};
}

}

Result<FeedJson> parse_feed_json(std::string body)
{
    // A feed is megabytes, and a copy of it costs as much as the parsing: the parser reads the
    // body where it is, and the body is kept as the document's text. A body that grew in a
    // download buffer nearly always has the room to spare; one that has not is copied once.
    if (body.capacity() - body.size() < json_padding)
        body.reserve(body.size() + json_padding);
    auto document = read_outside_json(body, json_nesting_limit);
    if (!document)
        return document.error();
    // The parser has its own copy of every value, so the text may now be cut to the value.
    auto value = document->text();
    auto start = static_cast<size_t>(value.data() - body.data());
    body.resize(start + value.size());
    body.erase(0, start);
    return FeedJson { std::move(body), std::make_shared<const OutsideJson>(std::move(*document)) };
}

Result<std::string> parse_absolute_url(const std::string& text)
{
    if (is_relative_reference(text))
        return relative_url_error();
    return normalise_url(text);
}

Result<ReleaseDocument> read_release_document(FeedJson feed)
{
    auto root = feed.document->root();
    if (!root.is_object())
        return invalid_type(root, "struct ReleaseDocument");
    ReleaseDocument release;
    unsigned fields_read = 0;
    // The parser keeps every member as written, a repeated key included, so each repeat of a
    // field the document uses is seen here.
    for (auto [key, value] : simdjson::dom::object(root)) {
        auto field = field_of(key);
        if (!field)
            continue;
        auto bit = static_cast<unsigned>(*field);
        if (fields_read & bit)
            return duplicate_field(field_name(*field));
        fields_read |= bit;
        auto read = read_field(release, *field, value);
        if (!read)
            return read.error();
    }
    if (!(fields_read & static_cast<unsigned>(Field::Version)))
        return missing_field("version");
    if (!release.platforms) {
        if (!release.url)
            return make_error("the `url` field was not set on the updater response");
        if (!release.signature)
            return make_error("the `signature` field was not set on the updater response");
        auto url = parse_absolute_url(*release.url);
        if (!url)
            return url.error();
        release.url = std::move(*url);
    }
    release.raw = std::move(feed.text);
    return release;
}

Result<ChosenPackage> choose_package(
    const ReleaseDocument& document, const std::vector<std::string>& platform_keys, bool target_override)
{
    if (!document.platforms)
        return ChosenPackage { platform_keys.empty() ? std::string() : platform_keys.front(), *document.url,
            *document.signature };
    for (auto const& key : platform_keys) {
        auto const& entries = *document.platforms;
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (entry->first != key)
                continue;
            auto url = parse_absolute_url(entry->second.url);
            if (!url)
                return url.error();
            return ChosenPackage { key, std::move(*url), entry->second.signature };
        }
    }
    if (target_override && !platform_keys.empty())
        return make_error("the platform `" + platform_keys.front() + "` was not found in the response `platforms` object");
    std::string listed;
    for (auto const& key : platform_keys)
        listed += (listed.empty() ? "\"" : ", \"") + key + "\"";
    return make_error("None of the fallback platforms `[" + listed + "]` were found in the response `platforms` object");
}

}
