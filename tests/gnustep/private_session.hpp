#pragma once

namespace quillfrost_hub::testing::gnustep {

// GNUstep keeps state per user: a `GNUstepSecure<uid>` folder in the temporary folder (TEMP to
// GNUstep, /tmp without it) with the names of its message ports and launched applications, defaults
// under HOME, and the `gdnc` daemon it starts, which outlives the program by half a minute. The
// program runs itself again in a session of its own: a private HOME, TMPDIR and TEMP and a private
// Xvfb display; once the run ends, whatever GNUstep started in that session is ended by its
// process id, then the display, then the folders go. NSApplication is made once per process,
// so without a test filter each test runs so on its own. Gives the exit status.
int run_in_private_session(int argc, char** argv);

// Whether this process is the run inside such a session.
bool in_private_session();

}
