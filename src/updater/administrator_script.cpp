#include "updater/administrator_script.hpp"

namespace quillfrost_hub::updater {

std::string shell_quoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string applescript_string(std::string_view text)
{
    std::string literal = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

std::string administrator_shell_command(
    const std::filesystem::path& bundle, const std::filesystem::path& extraction, const std::filesystem::path& backup)
{
    auto bundle_text = shell_quoted(bundle.string());
    auto backup_text = shell_quoted(backup.string());
    // A move across volumes copies and can stop half way, leaving part of the new bundle at the
    // bundle path: it goes before the former one comes back, or the former would be moved into
    // it. When that removal fails the former bundle stays in the backup folder. Removing the
    // former bundle after success is clean-up and does not fail the command.
    return "mv -f " + bundle_text + " " + backup_text + " && { mv -f " + shell_quoted(extraction.string()) + " " + bundle_text
        + " || { rm -rf " + bundle_text + " && mv -f " + backup_text + " " + bundle_text + "; false; }; } && { rm -rf "
        + backup_text + "; true; }";
}

std::string administrator_statement(const std::string& shell_command)
{
    return "do shell script " + applescript_string(shell_command) + " with administrator privileges";
}

}
