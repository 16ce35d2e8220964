#include "shell/message_admission.hpp"

#include <algorithm>

namespace quillfrost_hub::shell {

namespace {

std::string requested_command(const Json& message)
{
    // An array or a number has no command; the empty name returned here becomes "(none)" in the
    // permission error.
    if (!message.is_object())
        return {};
    auto command = message.find("command");
    return command != message.end() && command->is_string() ? command->get<std::string>() : std::string();
}

bool carries_admitted_secret(const Json& message, PageSecrets& secrets)
{
    if (!message.is_object())
        return false;
    auto secret = message.find("secret");
    return secret != message.end() && secret->is_string() && secrets.admit(secret->get<std::string>());
}

}

Result<AdmittedInvocation> admit_message(const PostedMessage& posted, PageSecrets& secrets)
{
    // Any frame of any page can post, and this runs on the window's main thread: the reader
    // takes time linear in the text, so a message of many keys does not stall the window. Its
    // members are read one by one, so that arguments nested too deep are refused as arguments
    // once the page is known, and the rest of the message is still read.
    JsonMembers message { Json::object(), {} };
    if (auto read = read_json_members(posted.text, { "secret", "command", "args" }))
        message = std::move(*read);
    auto command = requested_command(message.read);
    bool from_local_page = posted.page_on_screen == PageOnScreen::Local && posted.frame != PostingFrame::Subframe;
    if (!from_local_page || !carries_admitted_secret(message.read, secrets))
        return make_error(permission_error(command.empty() ? "(none)" : command));
    if (std::find(message.too_deep.begin(), message.too_deep.end(), "args") != message.too_deep.end())
        return make_error(arguments_error(command, json_nesting_error));
    Json arguments = Json::object();
    if (auto given = message.read.find("args"); given != message.read.end())
        arguments = std::move(*given);
    if (!arguments.is_object())
        return make_error(arguments_error(command, "the arguments must be an object"));
    return AdmittedInvocation { std::move(command), std::move(arguments) };
}

void deliver_message(const PostedMessage& message, PageSecrets& secrets, const CommandHandler& commands,
    const std::shared_ptr<Responder>& responder)
{
    auto admitted = admit_message(message, secrets);
    if (!admitted) {
        responder->reject(admitted.message());
        return;
    }
    // Copied because the invocation is moved into the handler, and a declined one still needs the
    // name for its error.
    auto command = admitted->command;
    // Calling an empty std::function would throw, so this comes before the dispatch.
    if (!commands) {
        responder->reject(unknown_command_error(command));
        return;
    }
    auto dispatch = commands(Invocation { std::move(admitted->command), std::move(admitted->arguments), responder });
    if (dispatch.kind == Dispatch::Kind::Declined)
        responder->reject(unknown_command_error(command));
    else if (dispatch.kind == Dispatch::Kind::Refused)
        responder->reject(dispatch.refusal);
}

}
