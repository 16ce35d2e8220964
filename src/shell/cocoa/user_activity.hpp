#pragma once

#include "shell/cocoa/objc_object.hpp"
#include "shell/shell.hpp"

namespace quillfrost_hub::shell::cocoa {

// Long work as macOS knows it: an NSProcessInfo activity begun with
// beginActivityWithOptions:reason: as user-initiated (no App Nap, no idle system sleep) and
// ended with endActivity: when the object goes. Made and ended on any thread.
class UserActivity final : public LongWork {
public:
    explicit UserActivity(const std::string& reason);
    ~UserActivity() override;
    UserActivity(const UserActivity&) = delete;
    UserActivity& operator=(const UserActivity&) = delete;

private:
    ObjcRef m_activity;
};

}
