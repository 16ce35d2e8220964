#pragma once

#include "sys/process/joining_thread.hpp"
#include "updater/hub_updater.hpp"

#include <filesystem>

namespace quillfrost_hub::updater {

// What a new bundle must pass before it replaces the running hub: the maker's publisher
// requirement when the hub's own bundle passes it, nothing otherwise (a development, ad hoc or
// another team's build updates as it always has). The hub's own bundle is asked on a thread of
// its own from the moment the rule is made, so that made before a download, the question takes
// no time of the update's.
class PublisherRule {
public:
    explicit PublisherRule(const HubUpdater& hub_updater);
    PublisherRule(const PublisherRule&) = delete;
    PublisherRule& operator=(const PublisherRule&) = delete;

    // Waits for the hub's own answer: the check the new bundle must pass, or none.
    PublisherCheck new_bundle_check();

private:
    PublisherCheck m_check;
    std::filesystem::path m_bundle;
    bool m_hub_passes { false };
    bool m_answered { false };
    JoiningThread m_question; // declared last: it ends before what it writes goes
};

}
