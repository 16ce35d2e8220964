// Every system but the Mac: libcurl follows the proxy environment variables itself. The Mac's
// form is in system_proxies_apple.cpp.
#if !defined(__APPLE__)

#include "sys/http/system_proxies.hpp"

namespace quillfrost_hub {

SystemProxies system_proxies()
{
    return {};
}

}

#endif
