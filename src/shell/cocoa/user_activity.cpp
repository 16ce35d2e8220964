#include "shell/cocoa/user_activity.hpp"

#include "shell/cocoa/foundation.hpp"

#include <cstdint>

namespace quillfrost_hub::shell::cocoa {

namespace {

// NSActivityUserInitiated, as Foundation's header gives it: 0x00FFFFFF, which holds
// NSActivityIdleSystemSleepDisabled (1 << 20).
constexpr uint64_t activity_user_initiated = 0x00FFFFFFull | (1ull << 20);

id process_info()
{
    return send<id>(class_named("NSProcessInfo"), selectors().process_info);
}

}

UserActivity::UserActivity(const std::string& reason)
{
    AutoreleasePool pool;
    // The activity lasts as long as the object it answers is held.
    m_activity = ObjcRef::retain(send<id, uint64_t, id>(
        process_info(), selectors().begin_activity_with_options_reason, activity_user_initiated, ns_string(reason)));
}

UserActivity::~UserActivity()
{
    AutoreleasePool pool;
    if (m_activity)
        send<void, id>(process_info(), selectors().end_activity, m_activity.get());
}

}
