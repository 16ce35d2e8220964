#pragma once

#include "shell/cocoa/objc_block.hpp"
#include "shell/page_events.hpp"
#include "shell/shell.hpp"

#include <atomic>

namespace quillfrost_hub::shell::cocoa {

// Answers one page invocation through the reply block WebKit handed the message handler
// (`void (^)(id reply, NSString* errorMessage)`), on the main thread, once.
class ReplyResponder final : public Responder {
public:
    // Copies the block, which WebKit lets go when its call returns. The page's events go out
    // before each answer: it hears of an install's last events before the install's result.
    ReplyResponder(BlockLiteral* reply, PageEvents& events);
    ~ReplyResponder() override;

    void resolve(const std::string& json_text) override;
    void reject(const std::string& message) override;

private:
    void answer(std::string envelope);

    std::atomic<BlockLiteral*> m_reply;
    PageEvents& m_events;
};

}
