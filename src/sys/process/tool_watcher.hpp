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
// tool running. Ids are dropped just before the hub reaps the tool, so every listed id is still
// the tool's own, a zombie's at worst, and is never killed for another process; what remains is
// a tool that the hub had not yet collected when it died (running, or ended but not reaped),
// reaped by the system in the moment before the watcher's kill, whose id is taken again in that
// moment.

enum class ToolGroup { Shared, Leads };

// Starts the watcher when there is none yet (also when a previous one was ended from outside).
// Fails with the operating system's description when it cannot be started.
Result<void> prepare_tool_watcher();

// Lists a tool that has just started. Fails when the watcher cannot be told, even after a new
// one was started in place of one that is gone.
Result<void> watch_tool(pid_t pid, ToolGroup group);

// Drops a tool the hub is about to reap: it has ended, or been killed with its group.
void forget_tool(pid_t pid);

// The watcher's process id while one runs: a child of the hub for the hub's whole life.
std::optional<pid_t> tool_watcher_process();

}
