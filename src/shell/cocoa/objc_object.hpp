#pragma once

#include "shell/cocoa/objc_runtime.hpp"
#include "shell/cocoa/selectors.hpp"

#include <utility>

namespace quillfrost_hub::shell::cocoa {

// Owns one reference to an Objective-C object and sends it `release` when it goes. Made with
// adopt for what the backend made itself (alloc, new, copy) and with retain for what it was
// handed.
class ObjcRef {
public:
    ObjcRef() = default;
    static ObjcRef adopt(id object) { return ObjcRef(object); }
    static ObjcRef retain(id object) { return ObjcRef(object ? send<id>(object, selectors().retain) : nullptr); }

    ObjcRef(ObjcRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    ObjcRef& operator=(ObjcRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ObjcRef(const ObjcRef&) = delete;
    ObjcRef& operator=(const ObjcRef&) = delete;
    ~ObjcRef() { reset(); }

    id get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    void reset()
    {
        if (auto* object = std::exchange(m_object, nullptr))
            send(object, selectors().release);
    }

private:
    explicit ObjcRef(id object)
        : m_object(object)
    {
    }

    id m_object { nullptr };
};

}
