// Version texts from the update feed and the running hub.

#include "sys/text/semver.hpp"

#include <cstdlib>

using namespace quillfrost_hub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto version = parse_semver(text);
    if (!version)
        return 0;
    // The canonical text reads back as the same version, which equals itself.
    auto again = parse_semver(version->text());
    if (!again || compare_semver(*version, *again) != 0 || compare_semver(*again, *version) != 0)
        std::abort();
    // Comparison is antisymmetric.
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    auto base = parse_semver("1.0.0-rc.1+build.5");
    if (sign(compare_semver(*version, *base)) != -sign(compare_semver(*base, *version)))
        std::abort();
    return 0;
}
