/*
 * Reads the runner's words once from left to right into a CommandLine: options, then the command,
 * then at most one argument text. The first problem ends the reading with an error, and a help or
 * version option ends it with success, whatever follows.
 */
#include "command_line.hpp"

namespace quillfrost_hub {

namespace {

bool looks_like_option(const std::string& argument)
{
    return argument.starts_with("-");
}

}

Result<CommandLine> read_command_line(const std::vector<std::string>& arguments)
{
    CommandLine line;
    size_t next = 0;
    for (; next < arguments.size() && looks_like_option(arguments[next]); ++next) {
        auto const& option = arguments[next];
        if (option == "-h" || option == "--help")
            return CommandLine { .action = CommandLine::Action::ShowHelp };
        if (option == "--version")
            return CommandLine { .action = CommandLine::Action::ShowVersion };
        if (option != "--config")
            return make_error("unknown option `" + option + "`");
        if (line.config_file)
            return make_error("`--config` is given twice");
        if (next + 1 == arguments.size())
            return make_error("`--config` needs a FILE");
        // Steps over the value as well, so a FILE that begins with "-" is taken as a name and not
        // as an option.
        line.config_file = arguments[++next];
    }
    if (next == arguments.size())
        return make_error("expected a command and at most one JSON argument object");
    line.command = arguments[next++];
    // Runs before the count below, so a misplaced option gets the message about order and not the
    // general one.
    for (size_t index = next; index < arguments.size(); ++index) {
        if (looks_like_option(arguments[index]))
            return make_error("options come before the command: `" + arguments[index] + "` after `" + line.command + "`");
    }
    if (arguments.size() - next > 1)
        return make_error("expected a command and at most one JSON argument object");
    if (next < arguments.size())
        line.arguments = arguments[next];
    return line;
}

}
