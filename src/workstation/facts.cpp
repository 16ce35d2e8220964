#include "workstation/facts.hpp"

#include "sys/process/joining_thread.hpp"

namespace quillfrost_hub::workstation {

namespace {

template <typename T> Json optional_json(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// The listing on its own thread. The thread is joined on every way out of collect, so a
// probe that aborts never leaves it behind.
class ListingThread {
public:
    explicit ListingThread(const ProbeEnvironment& environment)
    {
        m_thread = JoiningThread::start_or_panic(
            [this, &environment] {
                try {
                    m_result = list_pending_updates(environment);
                } catch (...) {
                    // A listing that ended abnormally counts as no answer.
                    m_result = std::nullopt;
                }
            },
            environment.start_thread);
    }

    PendingUpdates join()
    {
        (void)m_thread.join(); // the work keeps its own failures
        return std::move(m_result);
    }

private:
    PendingUpdates m_result;
    JoiningThread m_thread;
};

}

Json facts_json(const Facts& facts)
{
    auto const& posture = facts.posture;
    Json json = Json::object();
    json["osVersion"] = optional_json(posture.os_version);
    json["osBuild"] = optional_json(posture.os_build);
    json["fileVault"] = optional_json(posture.file_vault);
    json["gatekeeper"] = optional_json(posture.gatekeeper);
    json["systemIntegrityProtection"] = optional_json(posture.system_integrity_protection);
    json["firewall"] = optional_json(posture.firewall);
    json["xprotectPresent"] = posture.xprotect_present;
    json["xprotectVersion"] = optional_json(posture.xprotect_version);
    json["automaticUpdates"] = automatic_updates_json(facts.automatic_updates);
    json["pendingUpdates"] = pending_updates_json(facts.pending_updates);
    return json;
}

Facts collect(const ProbeEnvironment& environment)
{
    ListingThread listing(environment);
    Facts facts;
    facts.posture = read_posture(environment);
    facts.automatic_updates = read_automatic_updates(environment);
    facts.pending_updates = listing.join();
    return facts;
}

}
