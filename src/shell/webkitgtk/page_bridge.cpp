/*
 * Makes the scripts that join a page to the hub, and the secret that marks the page's messages.
 * The bridge script gives the page `invoke` and `listen`; each invocation carries the secret to
 * the native handler, and the reply settles its promise. Events travel the other way, as small
 * scripts that call the dispatch function the bridge installed.
 */
#include "shell/webkitgtk/page_bridge.hpp"

#include "sys/json.hpp"

#include <cstdio>
#include <sys/random.h>

namespace quillfrost_hub::shell::webkitgtk {

// The secret goes in as a JSON string, which is also a valid script literal. Dispatch walks a copy
// of the listeners, so a callback may add or remove some meanwhile, and one that throws is logged
// without stopping the rest.
std::string bridge_script(const std::string& secret)
{
    // Frames never get this script, and the secret lives only in this closure: a message
    // posted by a frame or by a page that was never given the bridge cannot carry it.
    return R"JS((() => {
  const secret = )JS" + to_compact_json(Json(secret)) + R"JS(;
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
    // The test before the call makes the script do nothing in a page without the bridge. The
    // payload is inserted as it stands, so it must already be valid JSON; the closing semicolon
    // lets PageEvents join several scripts into one.
    return "window.__quillfrostDispatch && window.__quillfrostDispatch(" + to_compact_json(Json(event)) + ", " + payload_json
        + ");";
}

std::string new_page_secret()
{
    unsigned char bytes[16] = {};
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may give fewer bytes than asked or fail with -1; only a positive count moves
        // `filled` on, otherwise the loop asks again.
        auto count = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count > 0)
            filled += static_cast<size_t>(count);
    }
    std::string secret;
    for (auto byte : bytes) {
        // Two digits and the closing NUL: byte 10 gives "0a", so 16 bytes make 32 characters.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        secret += hex;
    }
    return secret;
}

}
