#pragma once

#include "sys/json/json.hpp"
#include "workstation/posture_probes.hpp"
#include "workstation/probe_environment.hpp"
#include "workstation/software_update.hpp"

namespace quillfrost_hub::workstation {

// Everything the report says about the machine.
struct Facts {
    Posture posture;
    AutomaticUpdates automatic_updates;
    PendingUpdates pending_updates;
};

Json facts_json(const Facts& facts);

// Gathers the facts: the slow softwareupdate listing on a thread of its own, beside the
// other probes, which run one after another. Blocking; never fails on a tool's account.
// Throws Panic("failed to spawn thread: …") when a thread it needs cannot be started.
Facts collect(const ProbeEnvironment& environment);

}
