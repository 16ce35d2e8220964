/*
 * Builds the usage and help texts. The command and config key tables are filled from
 * command_descriptions() and runner_config_keys(), so an entry added there appears here without a
 * change; the options are written out by hand.
 */
#include "help_text.hpp"

#include "main/command_handler.hpp"
#include "runner_config.hpp"

#include <algorithm>
#include <sstream>

namespace quillfrost_hub {

namespace {

// An empty list gives an empty text, so help_text puts "(no arguments)" in its place.
std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (auto const& word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

// Two columns: the names padded to the longest one.
void write_columns(std::ostream& out, const std::vector<std::pair<std::string, std::string>>& rows)
{
    size_t width = 0;
    for (auto const& row : rows)
        width = std::max(width, row.first.size());
    // The width is at least as long as each name, so the unsigned subtraction cannot wrap. In the
    // options table the longest name, "--config FILE", has 13 characters: it is followed by 2
    // spaces and "--version", with 9, by 6.
    for (auto const& [name, meaning] : rows)
        out << "  " << name << std::string(width - name.size() + 2, ' ') << meaning << "\n";
}

}

std::string usage_text()
{
    // The seven spaces match the length of "usage: ", which lines up the program names. Starting
    // from a std::string is what lets + join the plain character pointers.
    return std::string("usage: ") + runner_name + " [--config FILE] COMMAND [ARGS-JSON]\n" + "       " + runner_name
        + " --help | -h | --version\n";
}

std::string help_text()
{
    std::ostringstream out;
    out << usage_text() << "\n"
        << "Runs one of the hub's commands without a window. Events go to standard error, one JSON line\n"
           "each; the result, or the error text as a JSON string, is the last line of standard output.\n"
           "Exit status: 0 when the command succeeds, 1 when it fails, 2 for bad usage or a refused\n"
           "invocation (an unknown command, an argument of the wrong kind). Options come before the\n"
           "command.\n\n"
        << "Options:\n";
    write_columns(out,
        { { "--config FILE", "a JSON object of config keys (below); an absent key keeps the shipped value" },
            { "-h, --help", "print this text" }, { "--version", "print the hub's version" } });

    out << "\nCommands, with the keys of their ARGS-JSON object (default {}):\n";
    std::vector<std::pair<std::string, std::string>> commands;
    for (auto const& command : command_descriptions())
        commands.emplace_back(command.name, command.argument_keys.empty() ? "(no arguments)" : joined(command.argument_keys));
    write_columns(out, commands);

    out << "\nConfig keys:\n";
    std::vector<std::pair<std::string, std::string>> keys;
    for (auto const& key : runner_config_keys())
        keys.emplace_back(key.name, key.type);
    write_columns(out, keys);
    return out.str();
}

}
