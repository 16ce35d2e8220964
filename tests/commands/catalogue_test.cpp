/*
 * Checks the table of apps the hub knows, one half for production and one for QA. Both halves use
 * the same ids, so an id identifies a row only together with the flag that picks the half. Rows
 * are flattened to one line of text, which makes a failed comparison print the whole row.
 */
#include "commands/catalogue.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace quillfrost_hub;

namespace {

std::string describe(const AppCandidate& row)
{
    return std::string(row.id) + "|" + std::string(row.slug) + "|" + std::string(row.name) + "|"
        + (row.signing_required ? "signed" : "unsigned") + "|" + (row.always_listed ? "always" : "installed");
}

}

TEST(Catalogue, EachChannelSeesItsOwnHalfInOrder)
{
    struct Case {
        bool qa;
        std::vector<std::string> rows;
    } const cases[] = {
        { false, { "corvane|corvane|Corvane|unsigned|always", "lumiel|lumiel|Lumiel|unsigned|installed" } },
        { true, { "corvane|corvane-qa|Corvane QA|unsigned|always", "lumiel|lumiel-qa|Lumiel QA|unsigned|installed" } },
    };
    for (auto const& c : cases) {
        std::vector<std::string> rows;
        for (auto const& row : active_candidates(c.qa))
            rows.push_back(describe(row));
        EXPECT_EQ(rows, c.rows) << (c.qa ? "qa" : "production");
    }
}

// Other letter case, added spaces, slugs, display names and percent-encoded ids find nothing.
TEST(Catalogue, LookupIsByteExactWithinTheActiveHalf)
{
    struct Case {
        const char* id;
        const char* production_name; // null when nothing is found
        const char* qa_name;
    } const cases[] = {
        { "corvane", "Corvane", "Corvane QA" },
        { "lumiel", "Lumiel", "Lumiel QA" },
        { "Corvane", nullptr, nullptr },
        { "CORVANE", nullptr, nullptr },
        { " corvane", nullptr, nullptr },
        { "corvane ", nullptr, nullptr },
        { "corvane-qa", nullptr, nullptr },
        { "lumiel-qa", nullptr, nullptr },
        { "Corvane QA", nullptr, nullptr },
        { "corva%6Ee", nullptr, nullptr },
        { "", nullptr, nullptr },
    };
    for (auto const& c : cases) {
        auto const* production = find_candidate(false, c.id);
        auto const* qa = find_candidate(true, c.id);
        // A missing row and a null expectation both become "(none)", so no null pointer is
        // dereferenced.
        EXPECT_EQ(production ? std::string(production->name) : "(none)", c.production_name ? c.production_name : "(none)")
            << c.id;
        EXPECT_EQ(qa ? std::string(qa->name) : "(none)", c.qa_name ? c.qa_name : "(none)") << c.id;
    }
    EXPECT_EQ(find_candidate(true, "corvane")->slug, "corvane-qa");
    // The explicit length keeps the zero byte after the seven letters. A comparison that stopped
    // at that byte would wrongly find the row.
    EXPECT_EQ(find_candidate(true, std::string_view("corvane\0", 8)), nullptr);
}
