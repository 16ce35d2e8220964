/*
 * Decides whether the bundle can be replaced where it lies, and words the refusal for the user.
 * The check gathers facts from the system and passes them to a separate function that only weighs
 * them and the path, so the decision itself touches no disk.
 */
#include "updater/bundle_location.hpp"

#include "sys/files/read_only_volume.hpp"
#include "sys/files/translocation.hpp"

#include <algorithm>

namespace quillfrost_hub::updater {

namespace {

constexpr const char* move_advice = "Move Quillfrost to the Applications folder, open it from there, and update again.";

}

bool lies_in_translocation_folder(const std::filesystem::path& bundle)
{
    // Whole components are compared, so a folder named "AppTranslocation2" does not match.
    return std::any_of(bundle.begin(), bundle.end(), [](const auto& component) { return component == "AppTranslocation"; });
}

// When the system can't tell about translocation, the path's own components decide.
std::optional<std::string> bundle_location_refusal(const std::filesystem::path& bundle, const BundleLocationFacts& facts)
{
    // A translocated copy is read-only too; its own reason tells the user what happened.
    if (facts.system_says_translocated.value_or(false) || lies_in_translocation_folder(bundle))
        return std::string("Quillfrost cannot update itself from the read-only copy macOS made when it was opened where it "
                           "was downloaded. ")
            + move_advice;
    // The folder counts as well as the bundle, because moving a bundle out or in changes the
    // entries of its folder.
    if (facts.bundle_on_read_only_volume || facts.folder_on_read_only_volume)
        return "Quillfrost cannot update itself on the read-only volume that holds " + bundle.string() + ". " + move_advice;
    return std::nullopt;
}

Result<void> check_replaceable_location(const std::filesystem::path& bundle)
{
    // A bare "Quillfrost.app" has an empty parent path, so "." is asked about instead.
    auto folder = bundle.parent_path();
    BundleLocationFacts const facts {
        .system_says_translocated = system_says_translocated(bundle),
        .bundle_on_read_only_volume = on_read_only_volume(bundle),
        .folder_on_read_only_volume = on_read_only_volume(folder.empty() ? "." : folder),
    };
    if (auto refusal = bundle_location_refusal(bundle, facts))
        return make_error(*refusal);
    return {};
}

}
