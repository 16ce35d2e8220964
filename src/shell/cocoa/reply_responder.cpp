#include "shell/cocoa/reply_responder.hpp"

#include "shell/cocoa/foundation.hpp"
#include "shell/cocoa/main_queue.hpp"
#include "sys/json/json.hpp"

namespace quillfrost_hub::shell::cocoa {

ReplyResponder::ReplyResponder(BlockLiteral* reply, PageEvents& events)
    : m_reply(copy_block(reply))
    , m_events(events)
{
}

ReplyResponder::~ReplyResponder()
{
    // WebKit expects every reply block to be called; an invocation never answered rejects
    // instead of leaving the page's promise pending forever.
    answer("{\"ok\":false,\"error\":\"The command ended without an answer\"}");
}

void ReplyResponder::resolve(const std::string& json_text)
{
    answer("{\"ok\":true,\"value\":" + json_text + "}");
}

void ReplyResponder::reject(const std::string& message)
{
    answer("{\"ok\":false,\"error\":" + to_compact_json(Json(message)) + "}");
}

void ReplyResponder::answer(std::string envelope)
{
    // The first answer takes the block; any later one finds none.
    auto* reply = m_reply.exchange(nullptr);
    if (!reply)
        return;
    cocoa_main_queue().post([reply, envelope = std::move(envelope), &events = m_events] {
        events.deliver_waiting();
        call_block<void, id, id>(reply, ns_string(envelope), nullptr);
        release_block(reply);
    });
}

}
