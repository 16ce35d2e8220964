#include "updater/publisher_rule.hpp"

namespace quillfrost_hub::updater {

PublisherRule::PublisherRule(const HubUpdater& hub_updater)
    : m_check(hub_updater.check_publisher)
    , m_bundle(hub_updater.bundle_path)
{
    if (!m_check)
        return;
    auto started = JoiningThread::start([this] {
        m_hub_passes = static_cast<bool>(m_check(m_bundle));
        m_answered = true;
    });
    if (started)
        m_question = std::move(*started);
}

PublisherCheck PublisherRule::new_bundle_check()
{
    if (!m_check)
        return {};
    (void)m_question.join();
    // Without a thread, or when the question ended without an answer, it is asked here.
    if (!m_answered) {
        m_hub_passes = static_cast<bool>(m_check(m_bundle));
        m_answered = true;
    }
    return m_hub_passes ? m_check : PublisherCheck {};
}

}
