#pragma once

#include <cstddef>

namespace quillfrost_hub::testing {

// The processes whose parent is this one, living or not yet reaped, but the tool watcher,
// which lives as long as the process that started it.
size_t own_child_processes();

}
