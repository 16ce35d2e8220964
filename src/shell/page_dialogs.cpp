/*
 * Decides whether a page's dialog is shown and builds its title and text. page_dialog first rules
 * out a missing page and foreign frames, then picks the title by scheme, with named_origin
 * refusing pages that have no web origin.
 */
#include "shell/page_dialogs.hpp"

#include "sys/http/url.hpp"

namespace quillfrost_hub::shell {

namespace {

// A cut inside a character would leave bytes that are no text; UTF-8's continuation bytes are
// 10xxxxxx.
std::string cut_message(std::string_view message)
{
    if (message.size() <= dialog_message_limit)
        return std::string(message);
    auto end = dialog_message_limit;
    // Steps back to the first byte of the character the limit would split. With a three-byte
    // character at bytes 1999 to 2001, byte 2000 is a continuation byte, so end drops to 1999 and
    // the whole character goes. The ellipsis comes on top of the limit.
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
        --end;
    return std::string(message.substr(0, end)) + "\u2026";
}

bool same_origin(const ParsedUrl& one, const ParsedUrl& other)
{
    return one.scheme == other.scheme && one.host == other.host && one.effective_port == other.effective_port;
}

}

std::optional<std::string> named_origin(const std::string& url)
{
    auto parsed = parse_url(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty())
        return std::nullopt;
    auto origin = parsed->scheme + "://" + parsed->host;
    if (parsed->port)
        origin += ":" + std::to_string(*parsed->port);
    return origin;
}

std::optional<PageDialog> page_dialog(const DialogRequest& request, std::string_view application_name)
{
    if (!request.page_on_screen)
        return std::nullopt;
    auto page = parse_url(*request.page_on_screen);
    if (!page)
        return std::nullopt;
    // A request that names no frame skips this check and is judged by the page alone.
    if (request.frame && !request.frame->main_frame) {
        auto frame = parse_url(request.frame->origin);
        if (!frame || !same_origin(*frame, *page))
            return std::nullopt;
    }
    if (page->scheme == "loader")
        return PageDialog { std::string(application_name), cut_message(request.message) };
    auto origin = named_origin(*request.page_on_screen);
    if (!origin)
        return std::nullopt;
    return PageDialog { *origin + " says", cut_message(request.message) };
}

}
