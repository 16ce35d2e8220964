/*
 * Guards updates with one process-wide flag, set when a lease is acquired and cleared when the
 * lease holding it is destroyed.
 */
#include "updater/update_guard.hpp"

#include <atomic>

namespace quillfrost_hub::updater {

namespace {

std::atomic<bool> update_running { false };

}

std::optional<UpdateLease> UpdateLease::try_acquire()
{
    bool expected = false;
    if (!update_running.compare_exchange_strong(expected, true))
        return std::nullopt;
    return UpdateLease();
}

UpdateLease::UpdateLease(UpdateLease&& other) noexcept
    : m_held(other.m_held)
{
    // Otherwise the temporary in try_acquire would clear the flag on return.
    other.m_held = false;
}

UpdateLease::~UpdateLease()
{
    if (m_held)
        update_running.store(false);
}

}
