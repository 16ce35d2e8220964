/*
 * Overwrites an environment variable and later restores it, unsetting it if it was absent before.
 */
#include "support/scoped_variable.hpp"

#include <cstdlib>

namespace quillfrost_hub::testing {

ScopedVariable::ScopedVariable(const char* name, const std::string& value)
    : m_name(name)
{
    // Copied, because setenv may invalidate getenv's pointer.
    if (auto const* old = std::getenv(name))
        m_old = old;
    setenv(name, value.c_str(), 1);
}

ScopedVariable::~ScopedVariable()
{
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

}
