#pragma once

namespace quillfrost_hub {

// Starts libsodium once for the whole process; false when it cannot start. Every use of
// libsodium asks first: its functions are not safe to call before it has started.
bool sodium_ready();

}
