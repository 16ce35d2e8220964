#include "updater/release_document.hpp"

#include "sys/json.hpp"
#include "sys/json_text.hpp"
#include "sys/rfc3339.hpp"
#include "sys/url.hpp"

namespace quillfrost_hub::updater {

namespace {

using Kind = JsonCursor::Kind;

// Names the next value as a typed reader's type error does; consumes it only where that is
// needed to name it.
std::string describe_value(JsonCursor& cursor)
{
    switch (cursor.peek()) {
    case Kind::Null:
        return "null";
    case Kind::True:
        return "boolean `true`";
    case Kind::False:
        return "boolean `false`";
    case Kind::String:
        return "string " + Json(cursor.read_string()).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Kind::Array:
        return "sequence";
    case Kind::Object:
        return "map";
    case Kind::Number: {
        auto token = cursor.read_token();
        // No number a double can hold needs thousands of digits; a longer one is named by its
        // first digits rather than converted.
        constexpr size_t longest_converted = 4096;
        auto number = token.size() <= longest_converted ? Json::parse(token, nullptr, false) : Json(Json::value_t::discarded);
        if (number.is_number_float())
            return "floating point `" + number.dump() + "`";
        if (number.is_number())
            return "integer `" + number.dump() + "`";
        // Past the range of a double: the library refuses it, and the text says it best.
        return "floating point `" + std::string(token.substr(0, 64)) + (token.size() > 64 ? "…`" : "`");
    }
    case Kind::End:
        break;
    }
    return "value";
}

Error invalid_type(JsonCursor& cursor, const char* expected)
{
    return make_error("invalid type: " + describe_value(cursor) + ", expected " + expected);
}

Error missing_field(const char* field)
{
    return make_error(std::string("missing field `") + field + "`");
}
Error duplicate_field(std::string_view field)
{
    return make_error("duplicate field `" + std::string(field) + "`");
}

Result<std::string> read_string(JsonCursor& cursor, const char* expected)
{
    if (cursor.peek() != Kind::String)
        return invalid_type(cursor, expected);
    return cursor.read_string();
}

Result<std::optional<std::string>> read_optional_string(JsonCursor& cursor, const char* expected)
{
    if (cursor.peek() == Kind::Null) {
        cursor.skip();
        return std::optional<std::string>();
    }
    auto text = read_string(cursor, expected);
    if (!text)
        return text.error();
    return std::optional<std::string>(std::move(*text));
}

Result<Semver> read_version(JsonCursor& cursor)
{
    auto text = read_string(cursor, "a semver version string");
    if (!text)
        return text.error();
    // Tags are often written "v1.2.3"; any number of leading "v" characters is accepted.
    auto first = text->find_first_not_of('v');
    return parse_semver(first == std::string::npos ? std::string_view() : std::string_view(*text).substr(first));
}

Result<PlatformEntry> read_platform_entry(JsonCursor& cursor)
{
    if (cursor.peek() != Kind::Object)
        return invalid_type(cursor, "struct PlatformEntry");
    cursor.enter_object();
    std::optional<std::string> url;
    std::optional<std::string> signature;
    std::string key;
    while (cursor.next_key(key)) {
        if (key == "url") {
            // Two package URLs leave it open which one is meant.
            if (url)
                return duplicate_field("url");
            auto text = read_string(cursor, "a URL string");
            if (!text)
                return text.error();
            auto parsed = parse_absolute_url(*text);
            if (!parsed)
                return parsed.error();
            url = std::move(*parsed);
        } else if (key == "signature") {
            if (signature)
                return duplicate_field("signature");
            auto text = read_string(cursor, "a string");
            if (!text)
                return text.error();
            signature = std::move(*text);
        } else {
            cursor.skip();
        }
    }
    if (!url)
        return missing_field("url");
    if (!signature)
        return missing_field("signature");
    return PlatformEntry { std::move(*url), std::move(*signature) };
}

Result<std::vector<std::pair<std::string, PlatformEntry>>> read_platforms(JsonCursor& cursor)
{
    if (cursor.peek() != Kind::Object)
        return invalid_type(cursor, "a map of platform entries");
    cursor.enter_object();
    std::vector<std::pair<std::string, PlatformEntry>> entries;
    std::string key;
    while (cursor.next_key(key)) {
        auto entry = read_platform_entry(cursor);
        if (!entry)
            return entry.error();
        entries.emplace_back(std::move(key), std::move(*entry));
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

Result<void> read_field(ReleaseDocument& release, Field field, JsonCursor& cursor)
{
    switch (field) {
    case Field::Version: {
        auto version = read_version(cursor);
        if (!version)
            return version.error();
        release.version = std::move(*version);
        break;
    }
    case Field::Notes: {
        auto notes = read_optional_string(cursor, "a string");
        if (!notes)
            return notes.error();
        release.notes = std::move(*notes);
        break;
    }
    case Field::PubDate: {
        auto date = read_optional_string(cursor, "an RFC 3339 date-time string");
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
        if (cursor.peek() == Kind::Null) {
            cursor.skip();
            break;
        }
        auto platforms = read_platforms(cursor);
        if (!platforms)
            return platforms.error();
        release.platforms = std::move(*platforms);
        break;
    }
    case Field::Url:
    case Field::Signature: {
        // Read (and checked) only in the flat form; with platforms they are ignored.
        auto text = read_optional_string(cursor, "a string");
        if (!text)
            return text.error();
        (field == Field::Url ? release.url : release.signature) = std::move(*text);
        break;
    }
    }
    return {};
}

}

Result<FeedJson> parse_feed_json(std::string_view body)
{
    auto value = check_json_text(body, feed_nesting_limit);
    if (!value)
        return value.error();
    return FeedJson { std::string(*value) };
}

Result<std::string> parse_absolute_url(const std::string& text)
{
    // A text without a scheme is a relative reference, which has nothing to resolve against here.
    if (url_scheme(text).empty() && text.find(':') == std::string::npos)
        return make_error("relative URL without a base");
    auto url = parse_url(text);
    if (!url)
        return url.error();
    return url->text;
}

Result<ReleaseDocument> read_release_document(FeedJson feed)
{
    JsonCursor cursor(feed.text);
    if (cursor.peek() != Kind::Object)
        return invalid_type(cursor, "struct ReleaseDocument");
    cursor.enter_object();
    ReleaseDocument release;
    unsigned fields_read = 0;
    std::string key;
    while (cursor.next_key(key)) {
        auto field = field_of(key);
        if (!field) {
            cursor.skip();
            continue;
        }
        auto bit = static_cast<unsigned>(*field);
        if (fields_read & bit)
            return duplicate_field(field_name(*field));
        fields_read |= bit;
        auto read = read_field(release, *field, cursor);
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
            if (entry->first == key)
                return ChosenPackage { key, entry->second.url, entry->second.signature };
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
