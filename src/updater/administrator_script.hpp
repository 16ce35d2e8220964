#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillfrost_hub::updater {

// A text quoted for the POSIX shell so that it is taken literally: single quotes around it,
// each single quote inside closed, escaped and reopened ('it'\''s').
std::string shell_quoted(std::string_view text);

// A text as an AppleScript string literal: double quotes around it, backslashes and double
// quotes escaped.
std::string applescript_string(std::string_view text);

// The shell command run with administrator privileges when the bundle's folder is not ours to
// write: the former bundle is moved aside to `backup`, the extracted one moved into place,
// and the former one put back if that move fails; when it cannot be put back it is left at
// `backup` for the caller to keep.
std::string administrator_shell_command(
    const std::filesystem::path& bundle, const std::filesystem::path& extraction, const std::filesystem::path& backup);

// The AppleScript statement for osascript: do shell script "…" with administrator privileges.
std::string administrator_statement(const std::string& shell_command);

}
