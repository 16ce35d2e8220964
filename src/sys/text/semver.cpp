/*
 * Splits a version into its numbers and identifier lists, writes it back as text and orders two
 * versions. Parsing cuts at the first "+", then at the first "-" before it, and checks each piece
 * by itself. The comparison relies on what parsing guarantees: identifiers are non-empty and hold
 * only ASCII letters, digits and hyphens.
 */
#include "sys/text/semver.hpp"

#include <charconv>

namespace quillfrost_hub {

namespace {

// Empty text is not a number, although it has no wrong character either.
bool is_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool is_identifier_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Each check narrows what the next one sees: by the time from_chars runs, the text is digits only,
// and the one thing left to fail is a value beyond 64 bits.
Result<uint64_t> parse_number(std::string_view text, const char* part)
{
    auto describe
        = [&](const std::string& problem) { return make_error(problem + " while parsing " + part + " version number"); };
    if (text.empty())
        return describe("unexpected end of input");
    if (auto wrong = text.find_first_not_of("0123456789"); wrong != std::string_view::npos)
        return describe(std::string("unexpected character '") + text[wrong] + "'");
    // A lone "0" is valid; "01" is not.
    if (text.size() > 1 && text.front() == '0')
        return describe("invalid leading zero");
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return describe("value out of range");
    return value;
}

// Identifiers are copied into strings, so the result does not depend on the text. An empty piece
// is an error, which covers "rc..1", a dot at either end and nothing at all after the "-" or "+".
Result<std::vector<std::string>> parse_identifiers(std::string_view text, const char* part, bool numeric_leading_zero_allowed)
{
    std::vector<std::string> identifiers;
    size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        auto identifier = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (identifier.empty())
            return make_error(std::string("empty identifier segment in ") + part);
        for (char c : identifier) {
            if (!is_identifier_character(c))
                return make_error(std::string("unexpected character '") + c + "' in " + part);
        }
        // Only digits-only identifiers are held to this: "01" fails, while "0" and "0a" pass.
        if (!numeric_leading_zero_allowed && is_digits(identifier) && identifier.size() > 1 && identifier.front() == '0')
            return make_error(std::string("invalid leading zero in ") + part + " identifier");
        identifiers.emplace_back(identifier);
        if (dot == std::string_view::npos)
            return identifiers;
        start = dot + 1;
    }
}

int compare_numbers(uint64_t left, uint64_t right)
{
    return left < right ? -1 : (left > right ? 1 : 0);
}

// Digits-only identifiers compare as numbers and rank below alphanumeric ones, which compare
// in ASCII order. Numeric text longer than fits any integer still compares correctly by length.
int compare_identifier(const std::string& left, const std::string& right)
{
    bool left_numeric = is_digits(left);
    bool right_numeric = is_digits(right);
    if (left_numeric && right_numeric) {
        // Leading zeros are dropped but the last digit is kept: "007" becomes "7", and "000"
        // becomes "0" instead of empty text.
        auto left_digits = std::string_view(left).substr(std::min(left.find_first_not_of('0'), left.size() - 1));
        auto right_digits = std::string_view(right).substr(std::min(right.find_first_not_of('0'), right.size() - 1));
        // Without leading zeros the longer number is the larger, and at equal length text order is
        // number order: "9" ranks below "10".
        if (left_digits.size() != right_digits.size())
            return left_digits.size() < right_digits.size() ? -1 : 1;
        auto order = left_digits.compare(right_digits);
        if (order != 0)
            return order < 0 ? -1 : 1;
        // Equal values written with different leading zeros (possible in build metadata).
        return compare_numbers(left.size(), right.size());
    }
    if (left_numeric != right_numeric)
        return left_numeric ? -1 : 1;
    auto order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The first difference decides. When one list is the beginning of the other, the shorter ranks
// lower: "rc" comes before "rc.1".
int compare_identifier_lists(const std::vector<std::string>& left, const std::vector<std::string>& right)
{
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (int order = compare_identifier(left[i], right[i]))
            return order;
    }
    return compare_numbers(left.size(), right.size());
}

std::string joined(const std::vector<std::string>& identifiers)
{
    std::string text;
    for (auto const& identifier : identifiers) {
        // Testing the text instead of an index works because identifiers are not empty.
        if (!text.empty())
            text += '.';
        text += identifier;
    }
    return text;
}

}

std::string Semver::text() const
{
    auto version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty())
        version += "-" + joined(pre_release);
    if (!build.empty())
        version += "+" + joined(build);
    return version;
}

Result<Semver> parse_semver(std::string_view text)
{
    if (text.empty())
        return make_error("empty string, expected a semver version");
    // The "+" is sought first because build metadata may contain hyphens: "1.0.0+a-b" has no
    // pre-release. In "1.2.3-rc.1+5" the "+" is at 10 and the "-" at 5, which leaves "1.2.3" as
    // the core.
    auto plus = text.find('+');
    auto core_and_pre = text.substr(0, plus);
    auto hyphen = core_and_pre.find('-');
    auto core = core_and_pre.substr(0, hyphen);

    std::vector<std::string_view> parts;
    // Leaves at least one part, possibly empty, which parse_number then refuses.
    for (size_t start = 0;;) {
        auto dot = core.find('.', start);
        parts.push_back(core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    static const char* const names[3] = { "major", "minor", "patch" };
    // This must precede the loop, whose two arrays have three entries.
    if (parts.size() > 3)
        return make_error("unexpected character '.' after patch version number");
    Semver version;
    uint64_t* fields[3] = { &version.major, &version.minor, &version.patch };
    for (size_t i = 0; i < parts.size(); ++i) {
        auto number = parse_number(parts[i], names[i]);
        if (!number)
            return number.error();
        *fields[i] = *number;
    }
    // The parts present are checked first, so "1.x" complains about the "x" and "1.2" about the
    // missing patch number.
    if (parts.size() < 3)
        return make_error(std::string("unexpected end of input while parsing ") + names[parts.size()] + " version number");
    if (hyphen != std::string_view::npos) {
        // Only the first hyphen separates; later ones belong to the identifiers, as in
        // "1.0.0-a-b".
        auto identifiers = parse_identifiers(core_and_pre.substr(hyphen + 1), "pre-release", false);
        if (!identifiers)
            return identifiers.error();
        version.pre_release = std::move(*identifiers);
    }
    if (plus != std::string_view::npos) {
        auto identifiers = parse_identifiers(text.substr(plus + 1), "build metadata", true);
        if (!identifiers)
            return identifiers.error();
        version.build = std::move(*identifiers);
    }
    return version;
}

// Goes from the most to the least significant part and stops at the first difference. Equality is
// defined by a zero from here, so versions that differ only in build metadata are not equal.
int compare_semver(const Semver& left, const Semver& right)
{
    if (int order = compare_numbers(left.major, right.major))
        return order;
    if (int order = compare_numbers(left.minor, right.minor))
        return order;
    if (int order = compare_numbers(left.patch, right.patch))
        return order;
    // A release ranks above any of its pre-releases.
    if (left.pre_release.empty() != right.pre_release.empty())
        return left.pre_release.empty() ? 1 : -1;
    // Two releases have two empty lists here, which compare as equal and let the build metadata
    // decide.
    if (int order = compare_identifier_lists(left.pre_release, right.pre_release))
        return order;
    // The reverse of the pre-release rule: having none ranks lower here.
    if (left.build.empty() != right.build.empty())
        return left.build.empty() ? -1 : 1;
    return compare_identifier_lists(left.build, right.build);
}

}
