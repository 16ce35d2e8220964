#include "shell/webkitgtk/script_reply_responder.hpp"

#include "shell/webkitgtk/main_thread.hpp"
#include "sys/json/json.hpp"

namespace quillfrost_hub::shell::webkitgtk {

ScriptReplyResponder::ScriptReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context, PageEvents& events)
    : m_reply(GRef<WebKitScriptMessageReply>::retain(reply))
    , m_context(GRef<JSCContext>::retain(context))
    , m_events(events)
{
}

ScriptReplyResponder::~ScriptReplyResponder()
{
    // A reply object must be answered before it goes; an invocation that was never answered
    // rejects instead of leaving the page's promise pending forever. The answer holds
    // references of its own, and its post runs before the one below, which lets this
    // object's go on the main thread.
    answer("{\"ok\":false,\"error\":\"The command ended without an answer\"}");
    post_to_main_thread([reply = std::move(m_reply), context = std::move(m_context)] {});
}

void ScriptReplyResponder::resolve(const std::string& json_text)
{
    answer("{\"ok\":true,\"value\":" + json_text + "}");
}

void ScriptReplyResponder::reject(const std::string& message)
{
    answer("{\"ok\":false,\"error\":" + to_compact_json(Json(message)) + "}");
}

void ScriptReplyResponder::answer(std::string envelope)
{
    if (m_answered.exchange(true))
        return;
    post_to_main_thread([reply = m_reply, context = m_context, envelope = std::move(envelope), &events = m_events] {
        events.deliver_waiting();
        auto value = GRef<JSCValue>::adopt(jsc_value_new_string(context.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(reply.get(), value.get());
    });
}

}
