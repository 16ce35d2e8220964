#include "updater/release_document.hpp"

#include "sys/url.hpp"
#include "updater/rfc3339.hpp"

#include <set>

namespace quillfrost_hub::updater {

namespace {

std::string describe_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

Error invalid_type(const Json& value, const char* expected)
{
    return make_error("invalid type: " + describe_value(value) + ", expected " + expected);
}

Error missing_field(const char* field) { return make_error(std::string("missing field `") + field + "`"); }

Result<std::string> read_string(const Json& value, const char* expected)
{
    if (!value.is_string())
        return invalid_type(value, expected);
    return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const Json& value, const char* expected)
{
    if (value.is_null())
        return std::optional<std::string>();
    auto text = read_string(value, expected);
    if (!text)
        return text.error();
    return std::optional<std::string>(std::move(*text));
}

Result<Semver> read_version(const Json& value)
{
    auto text = read_string(value, "a semver version string");
    if (!text)
        return text.error();
    // Tags are often written "v1.2.3"; any number of leading "v" characters is accepted.
    auto first = text->find_first_not_of('v');
    return parse_semver(first == std::string::npos ? std::string_view() : std::string_view(*text).substr(first));
}

Result<PlatformEntry> read_platform_entry(const Json& value)
{
    if (!value.is_object())
        return invalid_type(value, "struct PlatformEntry");
    std::optional<std::string> url;
    std::optional<std::string> signature;
    for (auto const& [key, field] : value.items()) {
        if (key == "url") {
            auto text = read_string(field, "a URL string");
            if (!text)
                return text.error();
            auto parsed = parse_absolute_url(*text);
            if (!parsed)
                return parsed.error();
            url = std::move(*parsed);
        } else if (key == "signature") {
            auto text = read_string(field, "a string");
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

Result<std::vector<std::pair<std::string, PlatformEntry>>> read_platforms(const Json& value)
{
    if (!value.is_object())
        return invalid_type(value, "a map of platform entries");
    std::vector<std::pair<std::string, PlatformEntry>> entries;
    for (auto const& [key, field] : value.items()) {
        auto entry = read_platform_entry(field);
        if (!entry)
            return entry.error();
        entries.emplace_back(key, std::move(*entry));
    }
    return entries;
}

// The field a top-level key fills; "name" is another spelling of "version".
const char* field_of(const std::string& key)
{
    static const char* const fields[] = { "version", "notes", "pub_date", "platforms", "url", "signature" };
    if (key == "name")
        return "version";
    for (auto const* field : fields) {
        if (key == field)
            return field;
    }
    return nullptr;
}

Result<void> read_field(ReleaseDocument& release, const std::string& field, const Json& value, bool& version_seen)
{
    if (field == "version") {
        auto version = read_version(value);
        if (!version)
            return version.error();
        release.version = std::move(*version);
        version_seen = true;
    } else if (field == "notes") {
        auto notes = read_optional_string(value, "a string");
        if (!notes)
            return notes.error();
        release.notes = std::move(*notes);
    } else if (field == "pub_date") {
        auto date = read_optional_string(value, "an RFC 3339 date-time string");
        if (!date)
            return date.error();
        if (*date) {
            auto checked = check_rfc3339(**date);
            if (!checked)
                return make_error("invalid value for `pub_date`: " + checked.message());
        }
        release.pub_date = std::move(*date);
    } else if (field == "platforms") {
        if (!value.is_null()) {
            auto platforms = read_platforms(value);
            if (!platforms)
                return platforms.error();
            release.platforms = std::move(*platforms);
        }
    } else if (field == "url" || field == "signature") {
        // Read (and checked) only in the flat form; with platforms they are ignored.
        if (value.is_string())
            (field == "url" ? release.url : release.signature) = value.get<std::string>();
        else if (!value.is_null())
            return invalid_type(value, "a string");
    }
    return {};
}

}

Result<FeedJson> parse_feed_json(std::string_view body)
{
    FeedJson feed;
    auto document = read_json(body,
        { .nesting_limit = feed_nesting_limit,
            .on_top_level_key =
                [&feed](const std::string& key) {
                    if (field_of(key) != nullptr)
                        feed.field_keys.push_back(key);
                } });
    if (!document)
        return document.error();
    feed.document = std::move(*document);
    return feed;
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
    auto& document = feed.document;
    if (!document.is_object())
        return invalid_type(document, "struct ReleaseDocument");
    ReleaseDocument release;
    bool version_seen = false;
    std::set<std::string> seen;
    for (auto const& key : feed.field_keys) {
        auto const* field = field_of(key);
        if (!seen.insert(field).second)
            return make_error(std::string("duplicate field `") + field + "`");
        auto read = read_field(release, field, document.at(key), version_seen);
        if (!read)
            return read.error();
    }
    if (!version_seen)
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
    release.raw = std::move(document);
    return release;
}

Result<ChosenPackage> choose_package(const ReleaseDocument& document, const std::vector<std::string>& platform_keys, bool target_override)
{
    if (!document.platforms)
        return ChosenPackage { platform_keys.empty() ? std::string() : platform_keys.front(), *document.url, *document.signature };
    for (auto const& key : platform_keys) {
        for (auto const& [name, entry] : *document.platforms) {
            if (name == key)
                return ChosenPackage { key, entry.url, entry.signature };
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
