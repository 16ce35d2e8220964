#pragma once

#include <stdexcept>

namespace quillfrost_hub {

// An abort that carries a message ("failed to spawn thread: …"). Thrown where the work cannot go
// on at all; the task runtime catches it at the task's edge and describes the task as panicked.
struct Panic : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}
