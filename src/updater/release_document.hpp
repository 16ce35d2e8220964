#pragma once

#include "sys/result.hpp"
#include "sys/text/semver.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillfrost_hub {
class OutsideJson;
}

namespace quillfrost_hub::updater {

struct PlatformEntry {
    std::string url; // as written, checked to be an absolute URL; choose_package normalises it
    std::string signature;
};

// What the update feed answers when it has a release.
struct ReleaseDocument {
    Semver version; // leading "v" characters removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Every entry, in the order written, a repeated key as often as it is written; absent when
    // the feed uses the flat form.
    std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
    std::optional<std::string> url; // flat form only
    std::optional<std::string> signature; // flat form only
    std::string raw; // the whole document, as the feed wrote it
};

// A feed body that is one JSON value, checked whole. Made by parse_feed_json; nothing of it is
// built until read_release_document takes what it needs.
struct FeedJson {
    std::string text; // as written, without a byte-order mark and the white space around it
    std::shared_ptr<const OutsideJson> document; // its values; its own view of the text is not kept
};

// Checks that the whole body is JSON, nested no deeper than any outside JSON may be
// (json_nesting_limit); fails with a description of the fault. The body is read in place when
// it has room past its end for the parser's padding (json_padding).
Result<FeedJson> parse_feed_json(std::string body);

// Reads a release document with the feed's rules: "version" or "name" (not both), leading "v"
// characters dropped; "pub_date" in RFC 3339 form; every "platforms" entry complete; "url" and
// "signature" required when there are no platforms. A field of the document, or of a platform
// entry, may be written once. Values it does not use are checked but not copied. Errors read
// like a typed JSON reader's, about the first fault in the order written: "missing field
// `version`", "duplicate field `version`", "invalid type: …, expected …".
Result<ReleaseDocument> read_release_document(FeedJson feed);

// The URL parser's reading of a URL that must be absolute (a package URL, an endpoint).
Result<std::string> parse_absolute_url(const std::string& text);

struct ChosenPackage {
    std::string platform_key;
    std::string url;
    std::string signature;
};

// The first of the platform keys present in "platforms" (a key written twice counts with its
// last entry, as a map keeps it), or the flat form's package under the first key. `target_override` says that the keys were asked
// for by name, which changes the message when none is present.
Result<ChosenPackage> choose_package(
    const ReleaseDocument& document, const std::vector<std::string>& platform_keys, bool target_override);

}
