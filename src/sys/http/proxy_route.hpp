#pragma once

#include <string>

namespace quillfrost_hub {

// One way to a server: through a proxy, or straight to it.
struct ProxyRoute {
    // The proxy as curl takes it ("http://proxy.example:3128", "socks5h://[fd00::1]:1080");
    // empty for a direct connection.
    std::string proxy;
    // The proxy's credentials where the system holds them for it. Handed to curl on their own,
    // never written into the proxy's URL, so that no text of the hub can carry them.
    std::string username;
    std::string password;

    bool direct() const { return proxy.empty(); }
    bool operator==(const ProxyRoute&) const = default;
};

}
