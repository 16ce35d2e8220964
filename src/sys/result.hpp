/*
 * Carries either success or one Error back as a return value, so that failures pass through
 * ordinary returns. The general form tells the two apart by the variant's index, the void form by
 * a flag. Both convert implicitly from an Error, and the general form from a value too, so a
 * function can return either directly.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quillfrost_hub {

// One failure: a human-readable message, built where the failure happens as
// "fixed phrase: lower-level description".
struct Error {
    std::string message;
};

inline Error make_error(std::string message)
{
    return Error { std::move(message) };
}

// A value or one Error. Propagate with an early return: `if (!result) return result.error();`
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Check has_value() first: std::get throws std::bad_variant_access when an Error is held.
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(m_state); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> m_state;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }

    // Unlike the general form, this does not throw after a success but gives an Error with an
    // empty message.
    const Error& error() const { return m_error; }
    const std::string& message() const { return m_error.message; }

private:
    Error m_error;
    // Kept apart from the message, since an Error with an empty message is still a failure.
    bool m_failed { false };
};

}
