#pragma once

// Splitting one fuzz input into the several values a parser takes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillfrost_hub::fuzzing {

// Reads an input front to back: a byte at a time, or a piece up to the next NUL byte.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size)
    {
    }

    uint8_t byte()
    {
        if (m_rest.empty())
            return 0;
        auto value = static_cast<uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return value;
    }

    std::string piece()
    {
        auto end = m_rest.find('\0');
        std::string value(m_rest.substr(0, end));
        m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
        return value;
    }

    std::string rest()
    {
        std::string value(m_rest);
        m_rest = {};
        return value;
    }

private:
    std::string_view m_rest;
};

}
