#pragma once

#include "shell/shell.hpp"

#include <webkit/webkit.h>

namespace quillfrost_hub::shell::webkitgtk {

// Registers the `loader` scheme with the default web context, its requests going to `handler`.
void register_loader_scheme(WebKitURISchemeRequestCallback handler, gpointer data);

// The request's path as the loader's routes take it: raw, "/" when empty.
std::string loader_request_path(WebKitURISchemeRequest* request);

// Answers the request with the hub's response.
void finish_loader_request(WebKitURISchemeRequest* request, const SchemeResponse& response);

}
