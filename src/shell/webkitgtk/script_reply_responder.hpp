#pragma once

#include "shell/page_events.hpp"
#include "shell/shell.hpp"
#include "shell/webkitgtk/gobject_ref.hpp"

#include <atomic>

namespace quillfrost_hub::shell::webkitgtk {

// Answers one page invocation through WebKit's reply object, on the main thread, once.
class ScriptReplyResponder final : public Responder {
public:
    // The page's events go out before each answer: it hears of an install's last events
    // before the install's result.
    ScriptReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context, PageEvents& events);
    ~ScriptReplyResponder() override;

    void resolve(const std::string& json_text) override;
    void reject(const std::string& message) override;

private:
    void answer(std::string envelope);

    GRef<WebKitScriptMessageReply> m_reply;
    GRef<JSCContext> m_context;
    PageEvents& m_events;
    std::atomic<bool> m_answered { false };
};

}
