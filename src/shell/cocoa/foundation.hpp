#pragma once

#include "shell/cocoa/objc_runtime.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quillfrost_hub::shell::cocoa {

// AppKit's geometry: CGFloat is a double on both 64-bit processors. The encodings are the SDK's.
struct Point {
    double x, y;
    static constexpr const char* objc_encoding = "{CGPoint=dd}";
};
struct Size {
    double width, height;
    static constexpr const char* objc_encoding = "{CGSize=dd}";
};
struct Rect {
    Point origin;
    Size size;
    static constexpr const char* objc_encoding = "{CGRect={CGPoint=dd}{CGSize=dd}}";
};

// Foundation's integer types on both 64-bit processors.
using Integer = long;
using UnsignedInteger = unsigned long;

// Releases the objects autoreleased while it lives: one per turn of work the backend runs on
// its own (a posted function, the entry), as AppKit keeps one per turn of its event loop.
class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    id m_pool;
};

// Autoreleased Foundation objects from C++ values, and back.
id ns_string(const std::string& text); // never nil: bytes that are not UTF-8 become U+FFFD
std::string from_ns_string(id string); // empty for nil
id ns_url(const std::string& text); // nil when Foundation does not read it as a URL
std::string url_text(id url); // absoluteString; empty for nil
id ns_data(const std::string& bytes);
id ns_dictionary_of_strings(const std::vector<std::pair<std::string, std::string>>& entries);

bool is_instance_of(id object, const char* class_name);

}
