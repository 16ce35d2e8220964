/*
 * Reads the automatic-update preferences and the list of pending updates, and turns both into JSON
 * for the report. Each preference is one run of defaults, judged by parse_setting; the list comes
 * from one run of softwareupdate, whose text parse_software_update walks line by line. Throughout,
 * "no answer" stays apart from a real answer: an absent optional becomes null, while a preference
 * that was never written becomes "unset" and a listing without updates an empty array.
 */
#include "workstation/software_update.hpp"

#include "sys/text/text.hpp"
#include "sys/text/utf8.hpp"
#include "workstation/tool_text.hpp"

#include <unordered_set>

namespace quillfrost_hub::workstation {

namespace {

constexpr const char* preferences_domain = "/Library/Preferences/com.apple.SoftwareUpdate";

bool contains(std::string_view text, std::string_view phrase)
{
    return text.find(phrase) != std::string_view::npos;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Wrapping each read in answer_of means that one failing read leaves only its own preference
// absent.
std::optional<Setting> read_setting(const ProbeEnvironment& environment, const char* key)
{
    return answer_of([&] {
        return parse_setting(environment.run_tool("/usr/bin/defaults", { "read", preferences_domain, key }));
    });
}

Json optional_text_json(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

}

// On success the value must match one of the listed spellings exactly; another value, such as "2",
// gives no answer instead of a guess. The phrases for a missing key are only looked for when the
// exit code is not 0, which includes a tool ended by a signal.
std::optional<Setting> parse_setting(const std::optional<Output>& result)
{
    if (!result)
        return std::nullopt;
    if (result->exit_code == 0) {
        auto line = first_line(result->standard_output);
        if (line == "1" || line == "YES" || line == "true")
            return Setting::On;
        if (line == "0" || line == "NO" || line == "false")
            return Setting::Off;
        return std::nullopt;
    }
    // A key that was never written makes defaults fail with one of these phrases.
    auto text = combined_output(*result);
    if (contains(text, "Could not find key") || contains(text, "does not exist"))
        return Setting::Unset;
    return std::nullopt;
}

// Builds one entry per distinct label. "* Label: A" opens an entry, and the line "Title: B,
// Version: 1.2, Size: 5K" after it fills in title "B" and version "1.2". Lines of other kinds are
// passed over.
PendingUpdates parse_software_update(const Output& listing)
{
    constexpr std::string_view label_marker = "* Label:";
    auto text = combined_output(listing);
    std::vector<PendingUpdate> updates;
    std::unordered_set<std::string> labels;
    for_each_trimmed_line(text, [&](std::string_view line) {
        if (starts_with(line, label_marker)) {
            // The cut comes before the duplicate test, so labels that agree in their first 200
            // characters count as one.
            auto label = first_characters(trim_white_space_view(line.substr(label_marker.size())), longest_field);
            // insert reports false for a label already seen, which keeps labels unique and in the
            // order of their first appearance.
            if (!label.empty() && labels.insert(label).second)
                updates.push_back({ std::move(label), std::nullopt, std::nullopt });
        } else if (starts_with(line, "Title:")) {
            // Only the first "Title:" line after a label describes it; later ones belong to nothing.
            if (!updates.empty() && !updates.back().title) {
                // field stops at the first comma, so title and version can be taken from the same
                // line independently.
                updates.back().title = field(line, "Title:");
                updates.back().version = field(line, "Version:");
            }
        }
        // True asks for the next line; the walk has to reach the end because labels may follow
        // anywhere.
        return true;
    });
    if (!updates.empty())
        return updates;
    // Without entries, only this phrase proves that nothing is pending. Any other text, such as a
    // network error, gives no answer.
    if (contains(text, "No new software available"))
        return std::vector<PendingUpdate> {};
    return std::nullopt;
}

AutomaticUpdates read_automatic_updates(const ProbeEnvironment& environment)
{
    AutomaticUpdates updates;
    updates.automatic_check_enabled = read_setting(environment, "AutomaticCheckEnabled");
    updates.automatic_download = read_setting(environment, "AutomaticDownload");
    updates.critical_update_install = read_setting(environment, "CriticalUpdateInstall");
    updates.config_data_install = read_setting(environment, "ConfigDataInstall");
    updates.automatically_install_macos_updates = read_setting(environment, "AutomaticallyInstallMacOSUpdates");
    return updates;
}

PendingUpdates list_pending_updates(const ProbeEnvironment& environment)
{
    // Calls run directly because run_tool takes no limit and the listing needs its own. The exit
    // code is left unread; the text alone decides.
    auto listing = run(
        environment.system_path("/usr/sbin/softwareupdate"), { "--list" }, environment.listing_limit, environment.start_thread);
    if (!listing)
        return std::nullopt;
    return parse_software_update(*listing);
}

Json setting_json(const std::optional<Setting>& setting)
{
    if (!setting)
        return nullptr;
    switch (*setting) {
    case Setting::On:
        return "on";
    case Setting::Off:
        return "off";
    case Setting::Unset:
        return "unset";
    }
    // Reached only by a value outside the enumerators.
    return nullptr;
}

Json automatic_updates_json(const AutomaticUpdates& updates)
{
    Json json = Json::object();
    json["automaticCheckEnabled"] = setting_json(updates.automatic_check_enabled);
    json["automaticDownload"] = setting_json(updates.automatic_download);
    json["criticalUpdateInstall"] = setting_json(updates.critical_update_install);
    json["configDataInstall"] = setting_json(updates.config_data_install);
    // The report's key says "MacOs"; the preference it comes from says "MacOS".
    json["automaticallyInstallMacOsUpdates"] = setting_json(updates.automatically_install_macos_updates);
    return json;
}

Json pending_updates_json(const PendingUpdates& updates)
{
    // Null says the listing gave no answer; an empty array says it found no updates.
    if (!updates)
        return nullptr;
    Json list = Json::array();
    for (auto const& update : *updates) {
        Json entry = Json::object();
        entry["label"] = update.label;
        entry["title"] = optional_text_json(update.title);
        entry["version"] = optional_text_json(update.version);
        list.push_back(std::move(entry));
    }
    return list;
}

}
