#pragma once

#include <glib-object.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <utility>
#include <webkit/webkit.h>

namespace quillfrost_hub::shell::webkitgtk {

// How a kind of object is referenced: GObjects through GObject's calls, the boxed and
// counted types through their own.
template <typename T> struct Referencing {
    static void ref(T* object) { g_object_ref(object); }
    static void unref(T* object) { g_object_unref(object); }
};

template <> struct Referencing<GBytes> {
    static void ref(GBytes* bytes) { g_bytes_ref(bytes); }
    static void unref(GBytes* bytes) { g_bytes_unref(bytes); }
};

template <> struct Referencing<GMainLoop> {
    static void ref(GMainLoop* loop) { g_main_loop_ref(loop); }
    static void unref(GMainLoop* loop) { g_main_loop_unref(loop); }
};

template <> struct Referencing<WebKitScriptMessageReply> {
    static void ref(WebKitScriptMessageReply* reply) { webkit_script_message_reply_ref(reply); }
    static void unref(WebKitScriptMessageReply* reply) { webkit_script_message_reply_unref(reply); }
};

template <> struct Referencing<WebKitUserScript> {
    static void ref(WebKitUserScript* script) { webkit_user_script_ref(script); }
    static void unref(WebKitUserScript* script) { webkit_user_script_unref(script); }
};

template <> struct Referencing<SoupMessageHeaders> {
    static void ref(SoupMessageHeaders* headers) { soup_message_headers_ref(headers); }
    static void unref(SoupMessageHeaders* headers) { soup_message_headers_unref(headers); }
};

// Holds one reference and lets it go when it goes; a copy takes a reference of its own.
// Counting is atomic, so copies may be made and dropped on any thread, but the last
// reference to a GTK or WebKit object must go on the main thread.
template <typename T> class GRef {
public:
    GRef() = default;

    // Takes over the reference that a `_new` call returned.
    static GRef adopt(T* object) { return GRef(object); }

    // Takes a reference of its own to an object someone else holds.
    static GRef retain(T* object)
    {
        if (object)
            Referencing<T>::ref(object);
        return GRef(object);
    }

    GRef(const GRef& other)
        : m_object(other.m_object)
    {
        if (m_object)
            Referencing<T>::ref(m_object);
    }
    GRef(GRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GRef& operator=(GRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GRef()
    {
        if (m_object)
            Referencing<T>::unref(m_object);
    }

    T* get() const { return m_object; }

    // Gives the reference to a call that takes it over ("transfer full").
    T* release() { return std::exchange(m_object, nullptr); }

private:
    explicit GRef(T* object)
        : m_object(object)
    {
    }

    T* m_object { nullptr };
};

}
