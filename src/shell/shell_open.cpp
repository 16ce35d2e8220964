#include "shell/shell_open.hpp"

#include "sys/process/process.hpp"

#include <string_view>

namespace quillfrost_hub::shell {

namespace {

// No web, mail or telephone address that a page links to comes near this; the usual web
// servers refuse request lines past 8 KiB, and the handler gets the address on its command
// line, where an address of hundreds of kilobytes has no business.
constexpr size_t longest_address = 8 * 1024;

// Letters, digits and the underscore of ASCII.
bool is_word_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A control character would reach the handler as something other than what was checked: the
// command line ends an argument at a NUL, and a line break splits one address into two.
// C1 controls count too, in their UTF-8 form (C2 80 to C2 9F).
bool holds_control_character(std::string_view address)
{
    for (size_t i = 0; i < address.size(); ++i) {
        auto const byte = static_cast<unsigned char>(address[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        if (byte == 0xC2 && i + 1 < address.size() && (static_cast<unsigned char>(address[i + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

}

bool may_open_with_system_handler(const std::string& address)
{
    if (address.size() > longest_address || holds_control_character(address))
        return false;
    for (std::string_view scheme : { "mailto:", "tel:", "http://", "https://" }) {
        if (!address.starts_with(scheme))
            continue;
        // A word character right after the scheme, and at least one more character after it.
        auto const rest = std::string_view(address).substr(scheme.size());
        return rest.size() >= 2 && is_word_character(rest.front());
    }
    return false;
}

Result<void> open_with_system_handler(const std::string& address)
{
    if (!may_open_with_system_handler(address))
        return make_error("Not allowed to open this address with the system handler: " + address);
#ifdef __APPLE__
    ProcessOptions options { "open", { address }, ChildStreams::Inherit };
#else
    ProcessOptions options { "xdg-open", { address }, ChildStreams::Inherit };
#endif
    auto opened = spawn_detached(options);
    if (!opened)
        return make_error("Failed to open " + address + ": " + opened.message());
    return {};
}

}
