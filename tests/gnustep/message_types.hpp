#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace quillfrost_hub::testing::gnustep {

// One kind of message the backend sent: to an instance or to the class itself, of the class the
// receiver really is, with the type encoding of the C++ types it was sent with.
struct SentMessage {
    std::string class_name;
    bool to_class;
    std::string selector;
    std::string types;

    auto operator<=>(const SentMessage&) const = default;
};

// Records every send of the backend's `send` while it lives (one at a time in a process).
class SendRecorder {
public:
    SendRecorder();
    ~SendRecorder();
    SendRecorder(const SendRecorder&) = delete;
    SendRecorder& operator=(const SendRecorder&) = delete;

    std::set<SentMessage> sent() const;

private:
    mutable std::mutex m_mutex;
    std::set<SentMessage> m_sent;
};

// A selector the backend sends that GNUstep does not implement, and where Apple documents it.
struct MissingSelector {
    const char* apple_class;
    const char* selector;
    const char* macos_release;
    const char* document;
};

// What one sent message was found to be against the method the receiver has.
struct CheckedMessage {
    SentMessage sent;
    std::string method_types; // empty when the receiver has no such method
    std::string mismatch; // empty when the two agree, or when the selector is on the list of missing ones
    const MissingSelector* missing { nullptr };
};

// Compares each message with the type encoding of the method the receiver's class has: the
// result and each argument in kind (integer, floating point, object, block, class, selector,
// C string, pointer, structure), width and signedness, structures field by field, and the
// count of arguments. Names of structures and GNUstep's frame offsets and qualifiers are not
// compared. A selector the class lacks is a mismatch unless it is on the list.
std::vector<CheckedMessage> check_messages(const std::set<SentMessage>& sent, const std::vector<MissingSelector>& missing);

// Why two encodings of one method disagree, or empty when they agree.
std::string encoding_mismatch(const std::string& sent, const std::string& method);

}
