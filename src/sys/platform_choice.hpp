#pragma once

// Which form of a system call the sys/ sources use, and for them alone: code outside sys/
// never asks, it calls the small functions sys/ offers. The Linux forms are the fast paths
// this machine has; QUILLFROST_PORTABLE builds them out, so that the forms every POSIX
// system (and macOS) has run and are tested here too.
#if defined(__linux__) && !defined(QUILLFROST_PORTABLE)
#define QUILLFROST_LINUX_CALLS 1
#else
#define QUILLFROST_LINUX_CALLS 0
#endif
