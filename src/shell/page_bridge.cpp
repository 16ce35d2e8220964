#include "shell/page_bridge.hpp"

#include "sys/http/url.hpp"
#include "sys/json/json.hpp"
#include "sys/signature/random_bytes.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

namespace quillfrost_hub::shell {

std::string local_page_condition(const std::string& front_end_url)
{
    // The location object cannot be replaced or made to lie by the page, and at document start
    // no script of the page has run yet.
    std::string condition = R"JS(window.location.protocol === "loader:")JS";
    auto front_end = parse_url(front_end_url);
    if (front_end && (front_end->scheme == "http" || front_end->scheme == "https")) {
        // location.port is empty for the scheme's default port, written or not, and so is the parser's.
        auto port = front_end->port ? std::to_string(*front_end->port) : std::string();
        condition += " || (window.location.protocol === " + to_compact_json(Json(front_end->scheme + ":"))
            + " && window.location.hostname === " + to_compact_json(Json(front_end->host))
            + " && window.location.port === " + to_compact_json(Json(port)) + ")";
    }
    return "(" + condition + ")";
}

std::string bridge_script(const std::string& secret, const std::string& front_end_url)
{
    // Frames never get this script, and the secret lives only in this closure: a message
    // posted by a frame or by a page that was never given the bridge cannot carry it. WebKit's
    // allow-list names no port, so the script itself leaves pages of other origins alone.
    return R"JS((() => {
  if (!)JS"
        + local_page_condition(front_end_url) + R"JS() return;
  const secret = )JS"
        + to_compact_json(Json(secret)) + R"JS(;
  const handler = window.webkit.messageHandlers.quillfrost;
  const listeners = new Map();
  let nextListener = 1;
  function invoke(command, args) {
    const message = JSON.stringify({ secret, command: String(command), args: args === undefined ? {} : args });
    return handler.postMessage(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  function listen(event, callback) {
    const id = nextListener++;
    listeners.set(id, { event: String(event), callback });
    return () => { listeners.delete(id); };
  }
  function dispatch(event, payload) {
    for (const listener of Array.from(listeners.values())) {
      if (listener.event !== event) continue;
      try { listener.callback({ event, payload }); } catch (error) { console.error(error); }
    }
  }
  Object.defineProperty(window, "quillfrost", { value: Object.freeze({ invoke, listen }), enumerable: true });
  Object.defineProperty(window, "__quillfrostDispatch", { value: dispatch });
  const systemSchemes = /^(https?:\/\/|mailto:|tel:)/;
  document.addEventListener("click", (event) => {
    const link = event.target instanceof Element ? event.target.closest("a[target=_blank]") : null;
    if (!link || !systemSchemes.test(link.href)) return;
    event.preventDefault();
    invoke("plugin:shell|open", { path: link.href }).catch((error) => console.error(error));
  }, true);
})();
)JS";
}

std::string event_dispatch_script(const std::string& event, const std::string& payload_json)
{
    return "window.__quillfrostDispatch(" + to_compact_json(Json(event)) + ", " + payload_json + ");";
}

std::string event_delivery_script(const std::string& dispatch_scripts, const std::string& front_end_url)
{
    // The script may reach a document other than the one the shell saw last (one committed
    // meanwhile), and a page of another origin could define a dispatch function of its own.
    return "if (" + local_page_condition(front_end_url) + " && window.__quillfrostDispatch) {\n" + dispatch_scripts + "\n}";
}

Result<std::string> new_page_secret()
{
    std::array<uint8_t, 16> bytes {};
    auto filled = fill_random_bytes(bytes);
    if (!filled)
        return filled.error();
    std::string secret;
    for (auto byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        secret += hex;
    }
    return secret;
}

}
