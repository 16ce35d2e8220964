#pragma once

#include "sys/result.hpp"

#include <string>

namespace quillfrost_hub::shell {

// The name of the script message handler the bridge posts to.
inline constexpr const char* bridge_handler_name = "quillfrost";

// A script expression that is true when the document it runs in is a local page: a `loader`
// page or a page of the front end's origin (scheme, host and port).
std::string local_page_condition(const std::string& front_end_url);

// The script injected into the top frame of local pages at document start. It exposes
// `window.quillfrost.invoke(command, args) → Promise` and `window.quillfrost.listen(event, handler)
// → unlisten`, keeps the page's secret in its closure, and sends `target="_blank"` links to web,
// mail and telephone addresses to the system's handler.
std::string bridge_script(const std::string& secret, const std::string& front_end_url);

// The script that delivers one event to the page's listeners.
std::string event_dispatch_script(const std::string& event, const std::string& payload_json);

// Wraps the dispatch scripts of one delivery so that they run in a local page only.
std::string event_delivery_script(const std::string& dispatch_scripts, const std::string& front_end_url);

// A fresh random secret for one page; an error when the system gives no random bytes.
Result<std::string> new_page_secret();

}
