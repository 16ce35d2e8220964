#pragma once

#include "sys/result.hpp"

#include <optional>
#include <sys/types.h>

namespace quillfrost_hub {

// Where the system cannot end a child at its parent's death (the Mac), a watcher process does:
// forked once, before the first tool, it is told each tool's id through a pipe whose only write
// end the hub holds. However the hub ends, killed included, the system closes that end; the
// watcher then kills every tool still listed (and the group of each that leads its own) and
// exits.
//
// A tool is listed from just after it starts, so a hub killed between the two leaves that one
// tool running. Ids are dropped once the hub has collected the tool, so an id the system hands
// out again is not killed for the old tool; what remains is a tool that ends by itself after the
// hub died, in the moment before the watcher's kill, whose id is taken again in that moment.

enum class ToolGroup { Shared, Leads };

// Starts the watcher when there is none yet (also when a previous one was ended from outside).
// Fails with the operating system's description when it cannot be started.
Result<void> prepare_tool_watcher();

// Lists a tool that has just started. Fails when the watcher cannot be told, even after a new
// one was started in place of one that is gone.
Result<void> watch_tool(pid_t pid, ToolGroup group);

// Drops a tool the hub has collected.
void forget_tool(pid_t pid);

// The watcher's process id while one runs: a child of the hub for the hub's whole life.
std::optional<pid_t> tool_watcher_process();

}
