#pragma once

#include "shell/page_secrets.hpp"
#include "shell/shell.hpp"
#include "sys/json/json.hpp"
#include "sys/result.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace quillfrost_hub::shell {

// Which frame of the window posted a message. WebKitGTK does not say; there the page secret,
// which only the bridge of the top document holds, is what keeps frames out.
enum class PostingFrame { Main, Subframe, Unreported };

// Whether the page on screen, the document last committed in the main window, is a local page
// (is_local_page). A page that is only loading has not replaced it yet; before the first commit
// no page is on screen, which is not a local one.
enum class PageOnScreen { Local, NotLocal };

// One message posted to the bridge, with what only the backend can know of it.
struct PostedMessage {
    // The text posted; a backend passes anything posted that is not a string as empty text,
    // which is refused like any text that is not the bridge's.
    std::string_view text;
    PostingFrame frame { PostingFrame::Unreported };
    PageOnScreen page_on_screen { PageOnScreen::NotLocal };
};

// A command the page on screen may run.
struct AdmittedInvocation {
    std::string command;
    Json arguments; // an object
};

// Decides whether a posted message runs a command. The message must come from the main frame of
// a local page on screen and carry that page's secret, else it is refused with the permission
// error, which names the command asked for or "(none)"; only then is the secret shown to the
// page's store, so that a refused message never changes which secret the page keeps. Its "args",
// when given, must be an object nested no deeper than any outside JSON (json_nesting_limit). The
// error is the refusal to answer the page with.
Result<AdmittedInvocation> admit_message(const PostedMessage& message, PageSecrets& secrets);

// Admits a posted message and hands it to the command handler. The page is answered here when
// the message is refused, when no handler is registered, or when the handler declines or
// refuses the invocation; otherwise the handler answers it.
void deliver_message(const PostedMessage& message, PageSecrets& secrets, const CommandHandler& commands,
    const std::shared_ptr<Responder>& responder);

}
