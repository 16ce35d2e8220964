#pragma once

#include <optional>
#include <string>

namespace quillfrost_hub::testing {

// Points an environment variable elsewhere for the life of the object (HOME for the user's
// Applications folder, TMPDIR for working folders): the tests must not see the machine's own.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}
