/*
 * Checks that the types a message was sent with fit the method that receives it, by comparing
 * Objective-C type encodings. While a SendRecorder exists, the observer it installs turns sends
 * into a set of class, selector and encoding. check_messages looks up the method behind an entry
 * and hands both encodings to encoding_mismatch, which parses them into EncodedType trees and
 * compares those position by position. Differences travel as text, an empty string meaning
 * agreement.
 */
#include "gnustep/message_types.hpp"

#include "shell/cocoa/objc_runtime.hpp"

#include <cctype>
#include <optional>

namespace quillfrost_hub::testing::gnustep {

namespace {

// The observer lambda captures nothing, so it finds its recorder here.
SendRecorder* current_recorder = nullptr;

// One type of an encoding, reduced to what a call depends on.
struct EncodedType {
    char kind; // 'i' integer, 'f' floating point, '@' object, 'B' block, '#' class, ':' selector, '*' C string,
               // '^' pointer, '{' structure, 'v' void, '?' unknown
    size_t width { 0 };
    bool is_signed { false };
    std::vector<EncodedType> fields; // a structure's; a pointer's pointee
};

void skip_qualifiers(const char*& at)
{
    while (*at && std::string_view("rnNoORVA").find(*at) != std::string_view::npos)
        ++at;
}

// The numbers after a type are frame offsets and say nothing of the type: "v24@0:8" and "v@:" both
// read as void, object, selector.
void skip_offset(const char*& at)
{
    while (*at == '-' || *at == '+' || std::isdigit(static_cast<unsigned char>(*at)))
        ++at;
}

// Reads one type and leaves the cursor just behind it, recursing for pointees and fields. After
// nullopt the cursor may stand past the terminator, because the switch consumes a character before
// judging it, so callers must give up without reading on.
std::optional<EncodedType> parse_type(const char*& at)
{
    skip_qualifiers(at);
    auto integer = [](size_t width, bool is_signed) { return EncodedType { 'i', width, is_signed, {} }; };
    switch (char code = *at++) {
    case 'c':
        return integer(1, true);
    case 'C':
    case 'B':
        return integer(1, false);
    case 's':
        return integer(2, true);
    case 'S':
        return integer(2, false);
    case 'i':
        return integer(4, true);
    case 'I':
        return integer(4, false);
    // A long is taken as eight bytes, so l agrees with q, and L with Q.
    case 'l':
    case 'q':
        return integer(8, true);
    case 'L':
    case 'Q':
        return integer(8, false);
    case 'f':
        return EncodedType { 'f', 4, true, {} };
    case 'd':
        return EncodedType { 'f', 8, true, {} };
    case 'v':
        return EncodedType { 'v', 0, false, {} };
    case '#':
    case ':':
    case '*':
        return EncodedType { code, 8, false, {} };
    case '@':
        if (*at == '?') {
            ++at;
            return EncodedType { 'B', 8, false, {} };
        }
        // A class name in quotes, as in @"NSString", is dropped, so objects of different classes
        // agree.
        if (*at == '"') {
            for (++at; *at && *at != '"'; ++at) { }
            if (*at)
                ++at;
        }
        return EncodedType { '@', 8, false, {} };
    case '^': {
        auto pointee = parse_type(at);
        if (!pointee)
            return std::nullopt;
        return EncodedType { '^', 8, false, { *pointee } };
    }
    // The tag up to = is skipped, so equal layouts under different names agree. {R={P=dd}{S=dd}}
    // becomes two fields of width 16 and a total of 32, a plain sum without padding. A form
    // without =, such as {R}, has no fields.
    case '{': {
        EncodedType structure { '{', 0, false, {} };
        while (*at && *at != '=' && *at != '}')
            ++at;
        if (*at == '=')
            ++at;
        while (*at && *at != '}') {
            auto field = parse_type(at);
            if (!field)
                return std::nullopt;
            structure.width += field->width;
            structure.fields.push_back(*field);
        }
        if (*at != '}')
            return std::nullopt;
        ++at;
        return structure;
    }
    case '?':
        return EncodedType { '?', 8, false, {} };
    // Unions, arrays and bit-fields end up here and make the whole encoding unreadable, rather
    // than being passed over unchecked.
    default:
        return std::nullopt;
    }
}

std::optional<std::vector<EncodedType>> parse_encoding(const std::string& encoding)
{
    std::vector<EncodedType> types;
    const char* at = encoding.c_str();
    while (*at) {
        auto type = parse_type(at);
        if (!type)
            return std::nullopt;
        types.push_back(*type);
        skip_offset(at);
    }
    return types;
}

std::string kind_name(const EncodedType& type)
{
    switch (type.kind) {
    case 'i':
        return std::string(type.is_signed ? "signed " : "unsigned ") + std::to_string(type.width * 8) + "-bit integer";
    case 'f':
        return std::to_string(type.width * 8) + "-bit floating point";
    case '@':
        return "object";
    case 'B':
        return "block";
    case '#':
        return "class";
    case ':':
        return "selector";
    case '*':
        return "C string";
    case '^':
        return "pointer";
    case '{':
        return "structure of " + std::to_string(type.fields.size()) + " fields";
    case 'v':
        return "void";
    default:
        return "unknown";
    }
}

std::string type_mismatch(const EncodedType& sent, const EncodedType& method)
{
    auto differ = [&](const std::string& what) { return what + ": sent " + kind_name(sent) + ", method " + kind_name(method); };
    // Past this test and the next, both kinds are equal, so looking at sent.kind is enough.
    if ((sent.kind == '{') != (method.kind == '{'))
        return differ("structure against scalar");
    if (sent.kind != method.kind)
        return differ("kind");
    // A structure's width is its fields', compared one by one below.
    if (sent.kind != '{' && sent.width != method.width)
        return differ("width");
    // A one-byte integer is BOOL in every message the backend sends: signed char on Apple's
    // x86_64, bool on arm64, unsigned char in GCC's runtime, 0 or 1 alike.
    if (sent.kind == 'i' && sent.width > 1 && sent.is_signed != method.is_signed)
        return differ("signedness");
    if (sent.kind == '{' || sent.kind == '^') {
        if (sent.fields.size() != method.fields.size())
            return differ("structure");
        for (size_t index = 0; index < sent.fields.size(); ++index) {
            // A pointer to anything takes any pointer (a const void* for bytes, say).
            if (sent.kind == '^' && (sent.fields[index].kind == 'v' || method.fields[index].kind == 'v'))
                continue;
            // Prefixes pile up on the way out of the recursion, so a wrong width deep in a
            // rectangle reads "field 1: field 0: width: ...".
            if (auto inner = type_mismatch(sent.fields[index], method.fields[index]); !inner.empty())
                return (sent.kind == '{' ? "field " : "pointee ") + std::to_string(index) + ": " + inner;
        }
    }
    return {};
}

}

std::string encoding_mismatch(const std::string& sent, const std::string& method)
{
    auto sent_types = parse_encoding(sent);
    auto method_types = parse_encoding(method);
    if (!sent_types)
        return "the sent encoding " + sent + " cannot be read";
    if (!method_types)
        return "the method's encoding " + method + " cannot be read";
    // The result, the receiver and the selector come first in the list and are not counted: v@:@
    // has four types and reports one argument.
    if (sent_types->size() != method_types->size())
        return "argument count: sent " + std::to_string(sent_types->size() - 3) + ", method "
            + std::to_string(method_types->size() - 3);
    for (size_t index = 0; index < sent_types->size(); ++index) {
        // Unlike the count above, this numbering has the receiver as argument 0 and the selector
        // as argument 1, so the first argument written in a call is argument 2.
        if (auto mismatch = type_mismatch((*sent_types)[index], (*method_types)[index]); !mismatch.empty())
            return (index == 0 ? std::string("result") : "argument " + std::to_string(index - 1)) + ": " + mismatch;
    }
    return {};
}

SendRecorder::SendRecorder()
{
    current_recorder = this;
    shell::cocoa::send_observer = [](id receiver, SEL selector, const char* types) {
        // A class object's own class is a metaclass, which tells a message to a class from one to
        // an instance; the recorded name would be the same for both.
        bool to_class = class_isMetaClass(object_getClass(receiver));
        SentMessage sent {
            .class_name = to_class ? class_getName(reinterpret_cast<Class>(receiver)) : class_getName(object_getClass(receiver)),
            .to_class = to_class,
            .selector = sel_getName(selector),
            .types = types,
        };
        // The lock covers sends from other threads and readers in sent(). The set folds repeats of
        // the same class, selector and types into one entry.
        std::lock_guard lock(current_recorder->m_mutex);
        current_recorder->m_sent.insert(std::move(sent));
    };
}

SendRecorder::~SendRecorder()
{
    // Unhooked before the pointer is cleared; the other way round, a send in between would go
    // through a null recorder.
    shell::cocoa::send_observer = nullptr;
    current_recorder = nullptr;
}

std::set<SentMessage> SendRecorder::sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

std::vector<CheckedMessage> check_messages(const std::set<SentMessage>& sent, const std::vector<MissingSelector>& missing)
{
    std::vector<CheckedMessage> checked;
    for (auto const& message : sent) {
        CheckedMessage result { .sent = message };
        Class receiver_class = objc_getClass(message.class_name.c_str());
        SEL selector = sel_registerName(message.selector.c_str());
        Method method = message.to_class ? class_getClassMethod(receiver_class, selector)
                                         : class_getInstanceMethod(receiver_class, selector);
        if (method) {
            result.method_types = method_getTypeEncoding(method);
            result.mismatch = encoding_mismatch(message.types, result.method_types);
        } else {
            // Consulted when no method is found, so a listed selector that GNUstep does implement
            // is still compared. An entry covers subclasses of its class, and class and instance
            // messages alike, since it does not record which.
            for (auto const& listed : missing) {
                bool of_class = false;
                for (Class of = receiver_class; of; of = class_getSuperclass(of))
                    of_class = of_class || message.class_name == listed.apple_class
                        || std::string(class_getName(of)) == listed.apple_class;
                // The result points into the caller's list, which must outlive it and keep its
                // elements in place.
                if (of_class && message.selector == listed.selector)
                    result.missing = &listed;
            }
            if (!result.missing)
                result.mismatch
                    = "GNUstep's " + message.class_name + " has no " + (message.to_class ? "+" : "-") + message.selector;
        }
        checked.push_back(std::move(result));
    }
    return checked;
}

}
