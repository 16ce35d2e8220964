#include "shell/cocoa/foundation.hpp"

#include "shell/cocoa/selectors.hpp"
#include "sys/text/utf8.hpp"

namespace quillfrost_hub::shell::cocoa {

AutoreleasePool::AutoreleasePool()
    : m_pool(send<id>(send<id>(class_named("NSAutoreleasePool"), selectors().alloc), selectors().init))
{
}

AutoreleasePool::~AutoreleasePool()
{
    send(m_pool, selectors().drain);
}

id ns_string(const std::string& text)
{
    // Foundation answers nil for bytes that are not UTF-8, and a nil raises where a string is
    // put in a dictionary or an array: such bytes go as U+FFFD instead.
    auto const& utf8 = is_valid_utf8(text) ? text : lossy_utf8(text);
    return send<id, const char*>(class_named("NSString"), selectors().string_with_utf8_string, utf8.c_str());
}

std::string from_ns_string(id string)
{
    auto const* text = send<const char*>(string, selectors().utf8_string);
    return text ? std::string(text) : std::string();
}

id ns_url(const std::string& text)
{
    return send<id, id>(class_named("NSURL"), selectors().url_with_string, ns_string(text));
}

std::string url_text(id url)
{
    return from_ns_string(send<id>(url, selectors().absolute_string));
}

id ns_data(const std::string& bytes)
{
    return send<id, const void*, UnsignedInteger>(
        class_named("NSData"), selectors().data_with_bytes_length, bytes.data(), bytes.size());
}

id ns_dictionary_of_strings(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<id> keys;
    std::vector<id> values;
    for (auto const& [key, value] : entries) {
        keys.push_back(ns_string(key));
        values.push_back(ns_string(value));
    }
    return send<id, const id*, const id*, UnsignedInteger>(class_named("NSDictionary"),
        selectors().dictionary_with_objects_for_keys_count, values.data(), keys.data(), values.size());
}

bool is_instance_of(id object, const char* class_name)
{
    return object && send<ObjcBool, Class>(object, selectors().is_kind_of_class, class_named(class_name));
}

}
