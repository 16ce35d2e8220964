/*
 * Looks for a catalogue application on disk and reports where it is and which version its
 * Info.plist names. The overloads that take build settings first settle what earlier installs left
 * behind, then search the shared folder before the one under the home folder; those that take a
 * folder list only search. A version that cannot be read becomes unknown_version and not an error,
 * so a bundle that was found is still reported.
 */
#include "commands/discovery.hpp"

#include "commands/install/install_leftovers.hpp"

#include "sys/files/regular_file.hpp"
#include "sys/text/utf8.hpp"

#include <cstdlib>
#include <sys/stat.h>

namespace quillfrost_hub {

std::vector<std::filesystem::path> application_folders(const BuildSettings& settings, const char* home)
{
    std::vector<std::filesystem::path> folders { settings.applications_dir };
    // Without a home folder, or with one that is not UTF-8, only the shared folder is searched.
    if (home && is_valid_utf8(home))
        folders.push_back(std::filesystem::path(home) / "Applications");
    return folders;
}

std::vector<std::filesystem::path> application_folders(const BuildSettings& settings)
{
    return application_folders(settings, std::getenv("HOME"));
}

std::optional<std::filesystem::path> find_installed_bundle(
    const std::vector<std::filesystem::path>& folders, const AppCandidate& candidate)
{
    auto bundle_name = std::string(candidate.name) + ".app";
    for (auto const& folder : folders) {
        // Folder order decides between two copies: the first hit wins. stat follows links, so a
        // dangling link does not count, and a failure of any kind moves on to the next folder.
        auto path = folder / bundle_name;
        struct stat status { };
        // Anything the file system can describe counts, even a plain file: the search only
        // asks whether the name is taken.
        if (stat(path.c_str(), &status) == 0)
            return path;
    }
    return std::nullopt;
}

void settle_hidden_app(const BuildSettings& settings, const AppCandidate& candidate)
{
    // Only the shared folder is settled, not the one under the home folder.
    settle_former_copies(settings.applications_dir, candidate.name);
}

std::optional<std::filesystem::path> find_installed_bundle(const BuildSettings& settings, const AppCandidate& candidate)
{
    // Done before the search, so that the search sees the folder as settling leaves it.
    settle_hidden_app(settings, candidate);
    return find_installed_bundle(application_folders(settings), candidate);
}

std::optional<InstalledBundle> find_installed_path(
    const std::vector<std::filesystem::path>& folders, const AppCandidate& candidate)
{
    auto path = find_installed_bundle(folders, candidate);
    if (!path)
        return std::nullopt;
    return InstalledBundle { *path, read_bundle_version(*path) };
}

std::optional<InstalledBundle> find_installed_path(const BuildSettings& settings, const AppCandidate& candidate)
{
    settle_hidden_app(settings, candidate);
    return find_installed_path(application_folders(settings), candidate);
}

std::string version_from_info_plist(std::string_view text)
{
    static constexpr std::string_view key = "CFBundleShortVersionString";
    static constexpr std::string_view open_tag = "<string>";
    static constexpr std::string_view close_tag = "</string>";
    auto key_at = text.find(key);
    if (key_at == std::string_view::npos)
        return std::string(unknown_version);
    // The search starts behind the key, so strings of earlier entries are passed over. This is a
    // text search, not an XML parse: it takes the first string element after the key and returns
    // its content unchanged, for example "1.4.2", with no trimming or decoding of entities.
    auto open_at = text.find(open_tag, key_at + key.size());
    if (open_at == std::string_view::npos)
        return std::string(unknown_version);
    auto value_at = open_at + open_tag.size();
    auto close_at = text.find(close_tag, value_at);
    if (close_at == std::string_view::npos)
        return std::string(unknown_version);
    return std::string(text.substr(value_at, close_at - value_at));
}

std::string read_bundle_version(const std::filesystem::path& bundle)
{
    // A larger file is not an ordinary property list, and reading it whole could take
    // minutes and more memory than the machine has.
    auto text = read_small_regular_file(bundle / "Contents" / "Info.plist", longest_info_plist);
    // The whole file must be UTF-8, so one bad byte anywhere makes the version unknown. The value
    // is cut out between ASCII tags and therefore stays valid UTF-8 for the JSON record.
    if (!text || !is_valid_utf8(*text))
        return std::string(unknown_version);
    return version_from_info_plist(*text);
}

Json installed_app_json(const AppCandidate& candidate, const InstalledBundle& bundle)
{
    Json record = Json::object();
    record["id"] = std::string(candidate.id);
    record["version"] = bundle.version;
    // A path may hold bytes that are not UTF-8. The text is then only an approximation, so use
    // bundle.path to reach the files.
    record["path"] = lossy_utf8(bundle.path.native());
    // The key is present even though no newer version is known here.
    record["latestVersion"] = nullptr;
    return record;
}

}
