/*
 * Assembles the windowless hub and, when it ends, drains its tasks.
 */
#include "shell/headless/headless_hub.hpp"

#include <utility>

namespace quillfrost_hub::shell {

HeadlessHub::HeadlessHub(Configuration configuration, Options options)
    : m_configuration(std::move(configuration))
    , m_shell(std::move(options.shell))
{
    if (options.remote_url)
        m_remote_url.set_once(*options.remote_url);
}

HeadlessHub::~HeadlessHub()
{
    // Members go in reverse order, m_app first, so a task still running would be left with a
    // dangling reference.
    m_tasks.wait_until_idle();
}

}
