#pragma once

#include <optional>

namespace quillfrost_hub::updater {

// Only one hub update may replace the bundle at a time: two would move the same bundle aside
// and into place over each other. A lease is held from the start of an update to its end.
class UpdateLease {
public:
    // A lease, or none when another update holds one.
    static std::optional<UpdateLease> try_acquire();

    UpdateLease(UpdateLease&& other) noexcept;
    UpdateLease& operator=(UpdateLease&&) = delete;
    UpdateLease(const UpdateLease&) = delete;
    ~UpdateLease();

private:
    UpdateLease() = default;
    bool m_held { true };
};

inline constexpr const char* update_in_progress_error
    = "Another hub update is already in progress; try again when it has finished";

}
