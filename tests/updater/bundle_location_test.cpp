/*
 * A table gives bundle_location_refusal a bundle path and the facts known about its place, and
 * states the text it must answer, or none when the update may go on. The facts are handed in as
 * plain values, so the test needs no translocated app and no read-only volume. The expected texts
 * are built from shared pieces, which keeps the wording the same in all rows.
 */
#include "updater/bundle_location.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::updater;

namespace {

// Begins with a space because it is appended to a finished sentence. It has to be defined before
// translocated, which is built from it when the program starts.
std::string const advice = " Move Quillfrost to the Applications folder, open it from there, and update again.";
std::string const translocated = "Quillfrost cannot update itself from the read-only copy macOS made when it was opened where "
                                 "it was downloaded."
    + advice;

// The text names the bundle's path, not the volume, so each row passes its own path again.
std::string read_only(const std::string& bundle)
{
    return "Quillfrost cannot update itself on the read-only volume that holds " + bundle + "." + advice;
}

}

TEST(BundleLocationTest, OnlyABundleThatCanBeReplacedWhereItLiesIsLetThrough)
{
    auto const downloaded
        = "/private/var/folders/q1/x7r_k2/T/AppTranslocation/2F6C1E8A-93B4-4D0C-A1E5-7B9D3C2F4A60/d/Quillfrost.app";
    struct Case {
        const char* name;
        const char* bundle;
        BundleLocationFacts facts;
        // std::nullopt means the bundle may be replaced where it lies.
        std::optional<std::string> refusal;
    } const cases[] = {
        { "the Applications folder", "/Applications/Quillfrost.app", {}, std::nullopt },
        { "the system cannot tell, the path is plain", "/Users/ada/Applications/Quillfrost.app",
            { .system_says_translocated = std::nullopt }, std::nullopt },
        { "the system says it is not translocated", "/Applications/Quillfrost.app", { .system_says_translocated = false },
            std::nullopt },
        { "a translocation folder in the path", downloaded, {}, translocated },
        { "a translocation folder, and the system says no", downloaded, { .system_says_translocated = false }, translocated },
        { "the system says translocated", "/Users/ada/Downloads/Quillfrost.app", { .system_says_translocated = true },
            translocated },
        { "translocated and read-only: the translocation is named", downloaded,
            { .bundle_on_read_only_volume = true, .folder_on_read_only_volume = true }, translocated },
        { "a folder only named like it", "/Users/ada/MyAppTranslocation/Quillfrost.app", {}, std::nullopt },
        { "a disk image's volume", "/Volumes/Quillfrost/Quillfrost.app",
            { .bundle_on_read_only_volume = true, .folder_on_read_only_volume = true },
            read_only("/Volumes/Quillfrost/Quillfrost.app") },
        { "the bundle alone mounted read-only", "/Applications/Quillfrost.app", { .bundle_on_read_only_volume = true },
            read_only("/Applications/Quillfrost.app") },
        { "the folder read-only, the bundle a writable mount in it", "/Volumes/Hub/Quillfrost.app",
            { .folder_on_read_only_volume = true }, read_only("/Volumes/Hub/Quillfrost.app") },
    };
    // Either sign of translocation is enough: the system's yes, or an `AppTranslocation` folder in
    // the path even when the system says no. `MyAppTranslocation` does not count, so the whole
    // folder name is matched. One read-only flag is enough too, but translocation is reported
    // first.
    for (auto const& c : cases)
        EXPECT_EQ(bundle_location_refusal(c.bundle, c.facts), c.refusal) << c.name;
}
