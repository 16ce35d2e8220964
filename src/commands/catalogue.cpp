/*
 * Holds the fixed table of applications and answers for one channel at a time; a lookup is a
 * linear search of that channel's half.
 */
#include "commands/catalogue.hpp"

#include <array>

namespace quillfrost_hub {

namespace {

// Production first, then QA; both halves list the same ids in the same order.
constexpr std::array<AppCandidate, 4> catalogue { {
    { "corvane", "corvane", "Corvane", false, true },
    { "lumiel", "lumiel", "Lumiel", false, false },
    { "corvane", "corvane-qa", "Corvane QA", false, true },
    { "lumiel", "lumiel-qa", "Lumiel QA", false, false },
} };

constexpr size_t half_size = catalogue.size() / 2;

}

std::span<const AppCandidate> active_candidates(bool qa)
{
    // With four rows half_size is 2: production gets rows 0 and 1, QA rows 2 and 3. The split
    // holds only while both halves have equally many rows.
    return std::span<const AppCandidate>(catalogue).subspan(qa ? half_size : 0, half_size);
}

const AppCandidate* find_candidate(bool qa, std::string_view id)
{
    for (auto const& candidate : active_candidates(qa)) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

}
