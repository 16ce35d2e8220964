/*
 * Derives the development settings from the shipped ones, changing just the front-end address to
 * the development URL.
 */
#include "main/build_settings.hpp"

namespace quillfrost_hub {

BuildSettings development_build_settings()
{
    auto settings = shipped_build_settings();
    settings.front_end_url = settings.development_url;
    return settings;
}

}
