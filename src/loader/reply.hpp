#pragma once

#include "shell/shell.hpp"

#include <string>

namespace quillfrost_hub::loader {

// A response of the scheme with its only two headers: the content type and "no-store", so
// that the web view never shows a stale list of installed apps.
shell::SchemeResponse reply(int status, std::string content_type, std::string body);

}
