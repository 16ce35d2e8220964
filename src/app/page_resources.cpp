/*
 * Keeps the newest value of each type under a number and gives it out only to a caller that names
 * that number.
 */
#include "app/page_resources.hpp"

#include <string>
#include <utility>

namespace quillfrost_hub {

uint64_t PageResources::store(std::type_index kind, std::shared_ptr<const void> value)
{
    // Declared before the lock, so it is destroyed after the mutex is released, and freeing a
    // large package does not hold up other callers.
    std::shared_ptr<const void> replaced;
    std::lock_guard lock(m_mutex);
    // One counter serves all kinds and starts at 1. If an update gets 1 and its successor 2, a
    // page still holding 1 gets an error, not the newer update.
    auto rid = ++m_last_rid;
    auto& entry = m_latest[kind];
    replaced = std::exchange(entry.value, std::move(value));
    entry.rid = rid;
    return rid;
}

Result<std::shared_ptr<const void>> PageResources::look_up(std::type_index kind, uint64_t rid, Removal removal)
{
    std::lock_guard lock(m_mutex);
    auto found = m_latest.find(kind);
    if (found == m_latest.end() || found->second.rid != rid)
        return make_error("resource id " + std::to_string(rid) + " is invalid");
    auto value = found->second.value;
    if (removal == Removal::Take)
        m_latest.erase(found);
    return value;
}

}
